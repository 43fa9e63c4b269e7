// mksfx: makes a self-extracting DOS archive program from files and folders.
//   mksfx [--stub STUB] [--force] OUT.EXE FILE|FOLDER...
// A file becomes a member named by its base name, a folder a member of its
// base name with everything below it (FOLDER/. stores what it holds at the
// top). The program is a stub, SFXSTUB.EXE (the DOS extractor) from the
// folder of stubs beside mksfx's own (MKSFX_STUB_DIR, relative to it: the
// same in the build folder and in an installation) unless --stub names
// another, followed by a standard ZIP archive whose members must have DOS
// names. "--dos" is taken, and changes nothing, so that older command
// lines still work. Everything that would fail, or that the DOS
// extractor would refuse, is found before anything is written; an existing
// OUT.EXE is replaced only when it is an archive program of ours (a DOS
// stub of ours followed by a ZIP archive: archive/sfx.h) or with --force,
// and only by a complete new one.
// Statuses: 0 made; 1 not made, after "mksfx: ..." on standard error,
// OUT.EXE left as it was; 2 a wrong command line, after the usage.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/dos/member_names.h"
#include "archive/dos/zip_members.h"
#include "archive/sfx.h"

namespace {

constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

const char kUsage[] = "Usage: mksfx [--stub STUB] [--force] OUT.EXE FILE|FOLDER...\n";

// The help after the usage; %s is the folder of the stubs.
const char kDescription[] =
    "Makes OUT.EXE, a self-extracting DOS archive program of the files and\n"
    "folders named: a file is stored under its own name, a folder under its\n"
    "name with all it holds (FOLDER/. stores what it holds without the\n"
    "folder's name). OUT.EXE is the DOS extractor followed by a standard ZIP\n"
    "archive of the files, deflated; every name must be a DOS name (8.3),\n"
    "since the DOS extractor refuses any other. Run as \"OUT /eDIR\" the\n"
    "program unpacks into DIR; \"OUT /?\" tells the rest.\n"
    "\n"
    "  --stub STUB  put the extractor STUB in front of the archive instead of\n"
    "               SFXSTUB.EXE from %s\n"
    "  --force      replace OUT.EXE even when it is no archive program of ours\n"
    "  --dos        taken for older command lines; changes nothing\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "OUT.EXE is written whole under a temporary name, then renamed into place.\n"
    "An existing OUT.EXE is replaced only when it is an archive program made by\n"
    "mksfx (a DOS stub of mksfx followed by a ZIP archive), or with --force.\n"
    "\n"
    "Exit status: 0 the program was made; 1 it was not, with a message on\n"
    "standard error, and an existing OUT.EXE is left as it was; 2 a wrong\n"
    "command line.\n";

// What the command line asks for.
struct Options {
  bool force = false;
  std::string stub;  // empty for the default
  std::string out;
  std::vector<std::string> operands;  // the files and folders to store
};

enum class Request { kBuild, kHelp, kVersion, kBadUsage };

// One member to store, from the host path `path`.
struct Input {
  std::string path;
  std::string name;  // as stored: "GFX/TILES.PIC"
  bool folder = false;
};

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The last name of `path`, trailing slashes aside; empty for the root.
std::string base_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return path == "/" ? "" : path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The folder of the stubs, beside this program's folder: found through the
// program's own file, so that a link to mksfx or a copied tree still finds
// its stubs.
std::string stub_folder() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return MKSFX_STUB_DIR;
  const std::string folder =
      folder_of(std::string(self, static_cast<size_t>(length))) + "/" + MKSFX_STUB_DIR;
  char real[PATH_MAX];
  return realpath(folder.c_str(), real) != nullptr ? real : folder;
}

// Reads the command line into `options`. Options may stand anywhere before
// "--"; any other argument that starts with "-" is refused, with `error`
// set, so that a mistyped option is never taken for the output.
Request read_command_line(const std::vector<std::string>& arguments, Options* options,
                          std::string* error) {
  std::vector<std::string> operands;
  bool only_operands = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_operands || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      only_operands = true;
    } else if (argument == "-h" || argument == "--help") {
      return Request::kHelp;
    } else if (argument == "--version") {
      return Request::kVersion;
    } else if (argument == "--dos") {
      // Older command lines ask for the one form there is.
    } else if (argument == "--force") {
      options->force = true;
    } else if (argument == "--stub" && i + 1 < arguments.size()) {
      options->stub = arguments[++i];
    } else {
      *error = argument == "--stub" ? "--stub needs a file" : "unknown option " + argument;
      return Request::kBadUsage;
    }
  }
  if (operands.size() < 2) {
    *error = operands.empty() ? "no output and no files named" : "no files named";
    return Request::kBadUsage;
  }
  options->out = operands[0];
  options->operands.assign(operands.begin() + 1, operands.end());
  return Request::kBuild;
}

bool fail_at(const std::string& path, int error_number, std::string* error) {
  *error = path + ": " + std::strerror(error_number);
  return false;
}

// Adds what the folder at `path` holds, stored below `prefix` ("GFX/", or
// "" at the top), in the order of their names. Entries are taken as they
// are, links not followed: only files and folders may be stored.
bool collect_folder(const std::string& path, const std::string& prefix, std::vector<Input>* inputs,
                    std::string* error) {
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return fail_at(path, errno, error);
  std::vector<std::string> names;
  errno = 0;
  while (const struct dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int read_error = errno;
  closedir(folder);
  if (read_error != 0) return fail_at(path, read_error, error);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string entry = path + "/" + name;
    struct stat info;
    if (lstat(entry.c_str(), &info) != 0) return fail_at(entry, errno, error);
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      *error = entry + ": not a regular file or folder";
      return false;
    }
    inputs->push_back({entry, prefix + name, S_ISDIR(info.st_mode)});
    if (S_ISDIR(info.st_mode) && !collect_folder(entry, prefix + name + "/", inputs, error)) {
      return false;
    }
  }
  return true;
}

// The members of the operands, in order: a file under its base name, a
// folder under its base name and then what it holds; a folder named "." or
// ".." (or the root) has no name of its own, and what it holds goes at the
// top. Links among the operands are followed.
bool collect_inputs(const std::vector<std::string>& operands, std::vector<Input>* inputs,
                    std::string* error) {
  for (const std::string& operand : operands) {
    struct stat info;
    if (stat(operand.c_str(), &info) != 0) return fail_at(operand, errno, error);
    const std::string name = base_name(operand);
    if (S_ISREG(info.st_mode)) {
      inputs->push_back({operand, name, false});
    } else if (!S_ISDIR(info.st_mode)) {
      *error = operand + ": not a regular file or folder";
      return false;
    } else if (name.empty() || name == "." || name == "..") {
      if (!collect_folder(operand, "", inputs, error)) return false;
    } else {
      inputs->push_back({operand, name, true});
      if (!collect_folder(operand, name + "/", inputs, error)) return false;
    }
  }
  return true;
}

// Why the DOS extractor would refuse the member's name (dos_name_refusal);
// empty when it would take it.
std::string name_refusal(const Input& input) {
  const int length = static_cast<int>(input.name.size());
  // A folder is stored with a slash after its name.
  if (length + (input.folder ? 1 : 0) > kMaxZipName) return "is longer than the DOS extractor reads";
  std::vector<char> path(input.name.size() + 1);
  switch (dos_member_path(input.name.c_str(), input.folder, path.data(), static_cast<int>(path.size()))) {
    case NameRefusal::kNone:
      return "";
    case NameRefusal::kNotDosName:
      return "is no DOS name (8.3): the DOS extractor would refuse it";
    case NameRefusal::kTooLong:
      return "is longer than the DOS extractor reads";
    case NameRefusal::kLeadsOutside:
      break;
  }
  return "leads outside the folder it is unpacked into";
}

// Refuses, before anything is written, a member whose name the DOS
// extractor would refuse, and two members that would be stored under one
// name (DOS names ignore letter case).
bool check_names(const std::vector<Input>& inputs, std::string* error) {
  std::map<std::string, const Input*> stored;
  for (const Input& input : inputs) {
    const std::string refusal = name_refusal(input);
    if (!refusal.empty()) {
      *error = input.path + " would be stored as " + input.name + ", which " + refusal;
      return false;
    }
    std::string key = input.name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto [at, added] = stored.emplace(key, &input);
    if (!added) {
      *error = at->second->path + " and " + input.path + " would both be stored as " + input.name;
      return false;
    }
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the existing file at `out` is a program that mksfx made: a DOS
// stub of ours followed by a ZIP archive. Opened without blocking, in case
// it is a FIFO.
bool is_own_program(const std::string& out) {
  const int fd = open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool own = is_zip_program(FileBytes::of(fd));
  close(fd);
  return own;
}

// Refuses an output that is one of the files read, whatever path names it,
// a folder, and without `force` an existing file that is no program of
// ours.
bool check_output(const Options& options, const std::string& stub,
                  const std::vector<Input>& inputs, std::string* error) {
  struct stat output;
  if (stat(options.out.c_str(), &output) != 0) return true;
  std::vector<std::string> read = {stub};
  for (const Input& input : inputs) read.push_back(input.path);
  for (const std::string& path : read) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && same_file(info, output)) {
      *error = "the output " + options.out + " is also the input " + path;
      return false;
    }
  }
  if (S_ISDIR(output.st_mode)) {
    *error = options.out + " is a folder";
    return false;
  }
  if (!options.force && (!S_ISREG(output.st_mode) || !is_own_program(options.out))) {
    *error = options.out + " exists and is no archive program of ours; --force replaces it";
    return false;
  }
  return true;
}

// The stub must be there to be read: said before anything else is looked
// at, with the option that names another.
bool check_stub(const std::string& stub, std::string* error) {
  const int fd = open(stub.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  *error = "cannot read the stub " + stub + ": " + std::strerror(errno) +
           "; name one with --stub STUB";
  return false;
}

// Copies exactly `size` bytes of `fd` into the member; a read error, or a
// file that grows or shrinks meanwhile, fails the member.
bool copy_contents(struct archive* writer, int fd, const std::string& path, uint64_t size) {
  char buffer[1 << 16];
  uint64_t left = size;
  for (;;) {
    // Once all is read, one more byte tells whether the file grew.
    const size_t wanted = left == 0 ? 1 : left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
    const ssize_t got = read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      archive_set_error(writer, errno, "%s: %s", path.c_str(), std::strerror(errno));
      return false;
    }
    if (left == 0 && got == 0) return true;
    if (left == 0 || got == 0) {
      archive_set_error(writer, EIO, "%s: changed while it was read", path.c_str());
      return false;
    }
    if (archive_write_data(writer, buffer, static_cast<size_t>(got)) != got) return false;
    left -= static_cast<uint64_t>(got);
  }
}

// Writes the member's header from the file's kind, bits and time.
bool write_header(struct archive* writer, const Input& input, const struct stat& info) {
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, input.name.c_str());
  archive_entry_set_filetype(entry, input.folder ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry, info.st_mode & 0755);
  archive_entry_set_size(entry, input.folder ? 0 : info.st_size);
  archive_entry_set_mtime(entry, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  const bool written = archive_write_header(writer, entry) == ARCHIVE_OK;
  archive_entry_free(entry);
  return written;
}

// Stores the member; a file that is no longer a plain file (or a folder no
// longer a folder) fails it.
bool add_member(struct archive* writer, const Input& input) {
  const int fd = open(input.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    archive_set_error(writer, errno, "%s: %s", input.path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  const bool kind_kept = input.folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
  if (!kind_kept) {
    archive_set_error(writer, EINVAL, "%s: not a regular file or folder", input.path.c_str());
  }
  const bool ok = kind_kept && write_header(writer, input, info) &&
                  (input.folder || copy_contents(writer, fd, input.path,
                                                 static_cast<uint64_t>(info.st_size)));
  close(fd);
  return ok;
}

// Checks everything, then writes the program. On failure sets `error`.
bool build(const Options& options, std::string* error) {
  const std::string stub = !options.stub.empty() ? options.stub : stub_folder() + "/SFXSTUB.EXE";
  std::vector<Input> inputs;
  if (!check_stub(stub, error) || !collect_inputs(options.operands, &inputs, error) ||
      !check_names(inputs, error) || !check_output(options, stub, inputs, error)) {
    return false;
  }
  return write_self_extractor(
      stub, options.out,
      [&](struct archive* writer) {
        for (const Input& input : inputs) {
          if (!add_member(writer, input)) return false;
        }
        return true;
      },
      error);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (read_command_line(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    case Request::kHelp:
      std::fputs(kUsage, stdout);
      std::printf(kDescription, stub_folder().c_str());
      return 0;
    case Request::kVersion:
      std::printf("mksfx %s\n", MKSFX_VERSION);
      return 0;
    case Request::kBadUsage:
      std::fprintf(stderr, "mksfx: %s\n%sTry mksfx --help for more.\n", error.c_str(), kUsage);
      return kWrongCommandLine;
    case Request::kBuild:
      break;
  }
  if (!build(options, &error)) {
    std::fprintf(stderr, "mksfx: %s\n", error.c_str());
    return kFailed;
  }
  return 0;
}
