// mksfx: makes a self-extracting archive program from files.
//   mksfx [--dos] [--stub STUB] OUT.EXE FILE...
// Each file becomes a member named by its base name. The stub is the
// extractor built beside mksfx unless --stub names another. With --dos the
// program is one for DOS: the DOS extractor (build/dos/SFXSTUB.EXE, beside
// build/bin) and its members stored uncompressed. Every failure
// is written to standard error as "mksfx: ..." and ends with status 1; an
// existing OUT.EXE is then left as it was.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/sfx.h"

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// `name` in the folder of this program.
std::string beside_self(const std::string& name) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return name;
  return folder_of(std::string(self, static_cast<size_t>(length))) + "/" + name;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses, before anything is written, two files that would be stored under
// one name (DOS names ignore letter case) and an output that is one of the
// files read, whatever path names it.
bool check_inputs(const std::string& out, const std::string& stub,
                  const std::vector<std::string>& files, std::string* error) {
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (strcasecmp(base_name(files[i]).c_str(), base_name(files[j]).c_str()) == 0) {
        *error = files[j] + " and " + files[i] + " would both be stored as " + base_name(files[i]);
        return false;
      }
    }
  }
  struct stat output;
  if (stat(out.c_str(), &output) != 0) return true;
  std::vector<std::string> inputs = files;
  inputs.push_back(stub);
  for (const std::string& input : inputs) {
    struct stat info;
    if (stat(input.c_str(), &info) == 0 && same_file(info, output)) {
      *error = "the output " + out + " is also the input " + input;
      return false;
    }
  }
  return true;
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

bool add_file(struct archive* writer, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    archive_set_error(writer, errno, "%s: %s", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    archive_set_error(writer, EINVAL, "%s: not a regular file", path.c_str());
    close(fd);
    return false;
  }
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, base_name(path).c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, info.st_mode & 0755);
  archive_entry_set_size(entry, info.st_size);
  archive_entry_set_mtime(entry, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  const bool ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
                  copy_contents(writer, fd, path, static_cast<uint64_t>(info.st_size));
  archive_entry_free(entry);
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string stub;
  Compression compression = Compression::kGzip;
  for (;;) {
    if (!arguments.empty() && arguments[0] == "--dos") {
      compression = Compression::kNone;
      arguments.erase(arguments.begin());
    } else if (arguments.size() >= 2 && arguments[0] == "--stub") {
      stub = arguments[1];
      arguments.erase(arguments.begin(), arguments.begin() + 2);
    } else {
      break;
    }
  }
  if (stub.empty()) {
    stub = beside_self(compression == Compression::kNone ? "../dos/SFXSTUB.EXE" : "sfxstub");
  }
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: mksfx [--dos] [--stub STUB] OUT.EXE FILE...\n");
    return 2;
  }
  const std::string out = arguments[0];
  const std::vector<std::string> files(arguments.begin() + 1, arguments.end());
  std::string error;
  const bool ok = check_inputs(out, stub, files, &error) &&
                  write_self_extractor(stub, out, [&](struct archive* writer) {
                    for (const std::string& file : files) {
                      if (!add_file(writer, file)) return false;
                    }
                    return true;
                  }, &error, compression);
  if (!ok) {
    std::fprintf(stderr, "mksfx: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
