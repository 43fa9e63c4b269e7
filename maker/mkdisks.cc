// mkdisks: makes the distribution disks of a product, for the installer.
//   mkdisks --title TEXT --dest C:\DIR [--format 1.44M] [--verify] PRODUCT OUTDIR
// Writes OUTDIR/INSTALL.LST and OUTDIR/DISK1.IMG ... DISKn.IMG, FAT12 floppy
// images labelled DISK1 ... DISKn: disk 1 holds the DOS INSTALL.EXE and the
// list; the main program (named by the destination: C:\QM makes QM.EXE) is
// copied as it is; everything else of PRODUCT is packed into DOS
// self-extracting archives (DATA1.EXE, ...), one a disk, that fill the disks.
// Everything that cannot be shipped is refused, naming the file, before
// anything is written. The set is made in a temporary folder inside OUTDIR
// and moved into place only once complete (and, with --verify, installed
// by the host's INSTALL and found equal to PRODUCT byte for byte).
// Statuses: 0 made; 1 not made, after "mkdisks: ..." on standard error;
// 2 a wrong command line.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/sfx.h"
#include "hostio/file_io.h"
#include "maker/disk_plan.h"
#include "maker/floppy_image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

const char kUsage[] =
    "Usage: mkdisks --title TEXT --dest C:\\DIR [--format 1.44M] [--verify] PRODUCT OUTDIR\n";

// The help after the usage; %s are the formats and the folder of the DOS
// programs.
const char kDescription[] =
    "Makes the distribution disks of the product in the folder PRODUCT: writes\n"
    "OUTDIR/INSTALL.LST and OUTDIR/DISK1.IMG, DISK2.IMG, ..., FAT12 floppy images\n"
    "labelled DISK1, DISK2, .... Disk 1 holds INSTALL.EXE and its list file\n"
    "INSTALL.LST. The main program, named by the destination (C:\\QM makes\n"
    "QM.EXE), is copied as it is, and the installer renames it MSDOS.EXE; every\n"
    "other file and folder of PRODUCT is packed into DOS self-extracting\n"
    "archives, DATA1.EXE and on, one on each disk, that fill the disks.\n"
    "\n"
    "  --title TEXT   the product's title, shown above the destination prompt\n"
    "                 (up to 38 characters of printable ASCII)\n"
    "  --dest C:\\DIR  the default destination: a drive and one folder\n"
    "  --format SIZE  the floppy format: %s (1.44M)\n"
    "  --verify       install the set from its images with INSTALL into a\n"
    "                 temporary folder and compare the result with PRODUCT byte\n"
    "                 for byte; the set is kept only when they are equal\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Refused, naming the file, before anything is written: a name that is no\n"
    "DOS name (8.3), two names that differ only in letter case, anything but\n"
    "files and folders, a file that does not fit one disk compressed, a main\n"
    "program that is missing or does not fit one disk, a MSDOS.EXE that the\n"
    "main program would replace, a product that needs more than 15 entries in\n"
    "the list file, and an OUTDIR that is not empty. INSTALL.EXE is taken from\n"
    "%s, the archives' stub SFXSTUB.EXE from %s.\n"
    "\n"
    "Exit status: 0 the set was made (and verified); 1 it was not, with a\n"
    "message on standard error, and nothing is left in OUTDIR; 2 a wrong\n"
    "command line.\n";

// The bytes a member adds to a ZIP of the archive library besides its
// compressed data and twice its name (local and central headers): headers,
// a data descriptor and the extra fields of both. The plan corrects itself
// should an archive come out larger.
constexpr uint64_t kMemberHeaders = 160;
// The ZIP's end record.
constexpr uint64_t kZipEnd = 22;
// How often a plan is corrected before mkdisks gives up.
constexpr int kPlanRounds = 8;

struct Options {
  std::string title;
  std::string destination;
  std::string format = "1.44M";
  bool verify = false;
  bool title_given = false;
  std::string product;
  std::string out;
};

enum class Request { kBuild, kHelp, kVersion, kBadUsage };

// Reads the command line into `options`: the options that take a value
// are looked up by name, so that "--title" and its text go together.
// Anything else that starts with "-", before "--", is refused.
Request read_command_line(const std::vector<std::string>& arguments, Options* options,
                          std::string* error) {
  const std::map<std::string, std::string*> valued = {
      {"--title", &options->title}, {"--dest", &options->destination}, {"--format", &options->format}};
  std::vector<std::string> operands;
  size_t options_end = arguments.size();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const auto value = valued.find(word);
    if (i > options_end || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
    } else if (word == "--") {
      options_end = i;
    } else if (word == "-h" || word == "--help" || word == "--version") {
      return word == "--version" ? Request::kVersion : Request::kHelp;
    } else if (word == "--verify") {
      options->verify = true;
    } else if (value == valued.end() || i + 1 == arguments.size()) {
      *error = value == valued.end() ? "unknown option " + word : word + " needs a value";
      return Request::kBadUsage;
    } else {
      *value->second = arguments[++i];
      options->title_given = options->title_given || word == "--title";
    }
  }
  if (!options->title_given || options->destination.empty()) {
    *error = "--title and --dest are needed";
    return Request::kBadUsage;
  }
  if (operands.size() != 2) {
    *error = "name PRODUCT and OUTDIR";
    return Request::kBadUsage;
  }
  options->product = operands[0];
  options->out = operands[1];
  return Request::kBuild;
}

// ---- The programs this one takes --------------------------------------------

std::string own_folder() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  return fs::path(std::string(self, static_cast<size_t>(length))).parent_path().string();
}

// A folder of DOS programs that mkdisks puts on disks, `relative` to this
// program's folder, in the build as in an installation: INSTALL.EXE's
// (MKDISKS_DOS_DIR) and the archives' stub's, mksfx's (MKSFX_STUB_DIR).
std::string dos_program_folder(const char* relative) {
  std::error_code failed;
  const fs::path folder = fs::path(own_folder()) / relative;
  const fs::path real = fs::canonical(folder, failed);
  return failed ? folder.string() : real.string();
}

// Reads the regular file `path` whole into `data`. False, with `error`
// naming it, when it cannot be opened or read, is no regular file, or grows
// while it is read.
bool read_whole_file(const std::string& path, std::string* data, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    *error = path + ": not a regular file";
    return false;
  }
  data->resize(static_cast<size_t>(info.st_size));
  // One byte more than its size tells a file that grew meanwhile.
  char extra;
  errno = 0;
  const bool whole = read_exactly(fd, &(*data)[0], data->size(), 0) &&
                     pread(fd, &extra, 1, info.st_size) == 0;
  const int read_error = errno;
  close(fd);
  if (!whole) *error = path + ": " + (read_error != 0 ? std::strerror(read_error) : "changed while it was read");
  return whole;
}

// ---- The product ------------------------------------------------------------

// The bytes `data` deflates to at the best level, as the archive library
// deflates a member.
uint64_t deflated_size(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return data.size() + data.size() / 1000 + 64;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  unsigned char buffer[1 << 16];
  uint64_t size = 0;
  int status;
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    status = deflate(&stream, Z_FINISH);
    size += sizeof buffer - stream.avail_out;
  } while (status == Z_OK || status == Z_BUF_ERROR);
  deflateEnd(&stream);
  return size;
}

// Adds what the folder `path` holds below `prefix`, in the order of the
// names, each file read whole into `contents`. Only files and folders.
bool collect_folder(const std::string& path, const std::string& prefix,
                    std::vector<ProductItem>* items, std::vector<std::string>* contents,
                    std::string* error) {
  std::vector<std::string> names;
  std::error_code failed;
  for (fs::directory_iterator entry(path, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    names.push_back(entry->path().filename().string());
  }
  if (failed) {
    *error = path + ": " + failed.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    ProductItem item;
    item.host_path = path + "/" + name;
    item.name = prefix + dos_capitals(name);
    struct stat info;
    if (lstat(item.host_path.c_str(), &info) != 0) {
      *error = item.host_path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      *error = item.host_path + " is no file or folder (a link or a device): it cannot be shipped";
      return false;
    }
    item.folder = S_ISDIR(info.st_mode);
    item.modified = info.st_mtime;
    std::string data;
    if (!item.folder && !read_whole_file(item.host_path, &data, error)) return false;
    item.size = data.size();
    item.packed = kMemberHeaders + 2 * (item.name.size() + 1) + (item.folder ? 0 : deflated_size(data));
    items->push_back(item);
    contents->push_back(std::move(data));
    if (item.folder && !collect_folder(item.host_path, item.name + "/", items, contents, error)) {
      return false;
    }
  }
  return true;
}

// ---- Writing the set --------------------------------------------------------

// Writes the item as a member of the archive, with its name in capitals,
// its time and `data`; false, with the writer's error set, on failure.
bool add_member(struct archive* writer, const ProductItem& item, const std::string& data) {
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, item.name.c_str());
  archive_entry_set_filetype(entry, item.folder ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry, item.folder ? 0755 : 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
  archive_entry_set_mtime(entry, item.modified, 0);
  const bool written = archive_write_header(writer, entry) == ARCHIVE_OK &&
                       (data.empty() || archive_write_data(writer, data.data(), data.size()) ==
                                            static_cast<la_ssize_t>(data.size()));
  archive_entry_free(entry);
  return written;
}

// What the set is made of.
struct Product {
  SetHead head;
  std::vector<ProductItem> items;
  std::vector<std::string> contents;  // of each item
  size_t main_item = 0;
};

// The disk's files in their order on it, each with its data and time.
struct DiskFile {
  std::string name;
  std::string data;
  int64_t modified;
};

// Writes the archive of `disk` (number `index`) in `folder` and reads it
// back into `file`.
bool make_archive(const Product& product, const PlannedDisk& disk, size_t index,
                  const std::string& stub, const std::string& folder, DiskFile* file,
                  std::string* error) {
  file->name = archive_name(index, product.head.main_program);
  file->modified = 0;
  const std::string path = folder + "/" + file->name;
  for (const size_t member : disk.members) {
    file->modified = std::max(file->modified, product.items[member].modified);
  }
  return write_self_extractor(
             stub, path,
             [&](struct archive* writer) {
               for (const size_t member : disk.members) {
                 if (!add_member(writer, product.items[member], product.contents[member])) {
                   return false;
                 }
               }
               return true;
             },
             error) &&
         read_whole_file(path, &file->data, error) && unlink(path.c_str()) == 0;
}

uint32_t serial_of(const SetHead& head, size_t index) {
  const std::string seed = head.title + head.destination + std::to_string(index);
  return crc32_update(0, seed.data(), seed.size());
}

// A made set: each disk's image, in order.
struct MadeSet {
  std::vector<PlannedDisk> plan;
  std::vector<FloppyImage> images;
  std::string list;
};

// Plans the set and writes its archives until every disk holds what the
// plan gave it: an archive that comes out larger than planned makes its
// disk's room smaller for the next round.
bool make_set(const Product& product, const FloppyFormat& format, const std::string& stub,
              const std::string& installer, const std::string& folder, MadeSet* set,
              std::string* error) {
  std::string installer_data;
  struct stat stub_info;
  if (!read_whole_file(installer, &installer_data, error)) return false;
  if (stat(stub.c_str(), &stub_info) != 0) {
    *error = "cannot read the archives' stub " + stub + ": " + std::strerror(errno);
    return false;
  }
  const FloppyImage empty(format, "", 0);
  SetRoom room;
  room.disk_bytes = empty.capacity();
  room.cluster_bytes = empty.cluster_bytes();
  room.installer = installer_data.size();
  // The list file at its longest: every line at its limit, ended by CR LF.
  room.list = (kMaxTitle + 2) + (kMaxDestination + 2) + kMaxEntries * (kMaxEntry + 2);
  room.archive_fixed = static_cast<uint64_t>(stub_info.st_size) + kZipEnd;
  for (int round = 0; round < kPlanRounds; ++round) {
    if (!plan_disks(product.items, product.main_item, room, &set->plan, error)) return false;
    set->list = make_list_file(product.head, set->plan);
    set->images.clear();
    room.shrink.resize(set->plan.size());
    bool fitted = true;
    for (size_t i = 0; i < set->plan.size(); ++i) {
      const PlannedDisk& disk = set->plan[i];
      std::vector<DiskFile> files;
      if (i == 0) {
        files.push_back({kInstallerName, installer_data, 0});
        files.push_back({kListName, set->list, 0});
      }
      const ProductItem& main = product.items[product.main_item];
      if (disk.main_program) {
        files.push_back({product.head.main_program, product.contents[product.main_item], main.modified});
      }
      if (!disk.members.empty()) {
        files.emplace_back();
        if (!make_archive(product, disk, i, stub, folder, &files.back(), error)) return false;
      }
      set->images.emplace_back(format, "DISK" + std::to_string(i + 1), serial_of(product.head, i));
      for (const DiskFile& file : files) {
        if (set->images.back().add_file(file.name, file.data, file.modified)) continue;
        // Only an archive larger than planned has no room.
        const uint64_t size = file.data.size();
        room.shrink[i] += empty.cluster_bytes() + (size > disk.archive_bytes ? size - disk.archive_bytes : 0);
        fitted = false;
      }
    }
    if (fitted) return true;
  }
  *error = "the archives came out larger than planned, again and again";
  return false;
}

bool write_file(const std::string& path, const void* data, size_t size, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && write_all(fd, data, size);
  const int write_error = errno;
  if ((fd >= 0 && close(fd) != 0) || !written) {
    *error = path + ": " + std::strerror(written ? errno : write_error);
    return false;
  }
  return true;
}

std::string image_name(size_t index) { return "DISK" + std::to_string(index + 1) + ".IMG"; }

bool write_set(const MadeSet& set, const std::string& folder, std::string* error) {
  for (size_t i = 0; i < set.images.size(); ++i) {
    const std::vector<uint8_t>& bytes = set.images[i].bytes();
    if (!write_file(folder + "/" + image_name(i), bytes.data(), bytes.size(), error)) return false;
  }
  return write_file(folder + "/" + kListName, set.list.data(), set.list.size(), error);
}

// ---- --verify ---------------------------------------------------------------

// Every file and folder below `root`, by path in capitals, with a file's
// content ("/" for a folder), as DOS sees names.
bool read_tree(const fs::path& root, std::map<std::string, std::string>* tree, std::string* error) {
  std::error_code failed;
  for (fs::recursive_directory_iterator entry(root, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    const std::string name = dos_capitals(fs::relative(entry->path(), root).generic_string());
    std::string& content = (*tree)[name];
    if (entry->is_directory()) {
      content = "/";
    } else if (!read_whole_file(entry->path().string(), &content, error)) {
      return false;
    }
  }
  if (failed) *error = root.string() + ": " + failed.message();
  return !failed;
}

// This process's environment without what would map other drives, run
// another interpreter or let a host program run: the installation sees the
// set's images and the temporary folder alone, and runs no program, its
// archives read natively.
std::vector<std::string> verify_environment() {
  std::vector<std::string> entries = {"DOS_ARCHIVES_ONLY=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("DOS_", 0) != 0 && text.rfind("COMSPEC=", 0) != 0) entries.push_back(text);
  }
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& text : strings) result.push_back(&text[0]);
  result.push_back(nullptr);
  return result;
}

// Runs the host's INSTALL on the images in `folder` into `into`, drive C:,
// with `destination`'s folder on C: typed at the destination prompt (the
// main program keeps its name from the default) and a key for each disk
// change as its input; its output goes to `log`. Returns its exit status,
// or -1.
int run_installer(const std::string& folder, size_t disks, const std::string& destination,
                  const std::string& into, int log) {
  const std::string installer = own_folder() + "/INSTALL";
  std::vector<std::string> arguments = {installer};
  for (size_t i = 0; i < disks; ++i) arguments.push_back(folder + "/" + image_name(i));
  arguments.insert(arguments.end(), {"--into", into});
  std::vector<std::string> environment = verify_environment();
  const int input = memfd_create("mkdisks-answers", MFD_CLOEXEC);
  const std::string answers = "C:\\" + destination.substr(3) + "\n" + std::string(disks, ' ');
  if (input < 0 || !write_all(input, answers.data(), answers.size()) ||
      lseek(input, 0, SEEK_SET) != 0) {
    if (input >= 0) close(input);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  pid_t child;
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  const int started = posix_spawn(&child, installer.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input);
  if (started != 0) {
    const std::string line = "Cannot start " + installer + ": " + std::strerror(started) + "\n";
    write_all(log, line.data(), line.size());
    return -1;
  }
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The product as the installation must leave it: the main program renamed.
std::map<std::string, std::string> expected_tree(const Product& product) {
  std::map<std::string, std::string> tree;
  for (size_t i = 0; i < product.items.size(); ++i) {
    const ProductItem& item = product.items[i];
    const std::string name = i == product.main_item ? kRenamedProgram : item.name;
    tree[name] = item.folder ? "/" : product.contents[i];
  }
  return tree;
}

// The differences of the installed tree from the expected one, a line each.
std::string differences(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& installed) {
  std::string lines;
  for (const auto& [name, content] : expected) {
    const auto found = installed.find(name);
    if (found == installed.end()) {
      lines += "  missing: " + name + "\n";
    } else if (found->second != content) {
      lines += "  different: " + name + "\n";
    }
  }
  for (const auto& [name, content] : installed) {
    if (expected.count(name) == 0) lines += "  not in the product: " + name + "\n";
  }
  return lines;
}

std::string read_log(int log) {
  std::string text;
  struct stat info;
  if (fstat(log, &info) == 0) {
    text.resize(static_cast<size_t>(info.st_size));
    if (!read_exactly(log, &text[0], text.size(), 0)) text.clear();
  }
  return text;
}

// Installs the set in `folder` into a temporary folder and compares.
bool verify_set(const Product& product, const MadeSet& set, const std::string& folder,
                std::string* error) {
  std::string temporary = (fs::temp_directory_path() / "mkdisks-verify-XXXXXX").string();
  if (mkdtemp(&temporary[0]) == nullptr) {
    *error = "cannot make a folder to verify in: " + std::string(std::strerror(errno));
    return false;
  }
  const int log = memfd_create("mkdisks-log", MFD_CLOEXEC);
  const int status = log < 0 ? -1 : run_installer(folder, set.images.size(), product.head.destination, temporary, log);
  const std::string installed_at = temporary + "/" + product.head.destination.substr(3);
  std::map<std::string, std::string> installed;
  std::string read_error;
  const bool read = status == 1 && read_tree(installed_at, &installed, &read_error);
  const std::string changes = read ? differences(expected_tree(product), installed) : "";
  if (status != 1) {
    *error = "verification failed: INSTALL ended with status " + std::to_string(status) +
             " (1 is a complete installation). What it wrote:\n" + (log >= 0 ? read_log(log) : "");
  } else if (!read) {
    *error = "verification failed: " + read_error;
  } else if (!changes.empty()) {
    *error = "verification failed: the installed product differs from " + product.head.destination +
             ":\n" + changes;
  }
  if (log >= 0) close(log);
  std::error_code ignored;
  fs::remove_all(temporary, ignored);
  return status == 1 && read && changes.empty();
}

// ---- The whole run ----------------------------------------------------------

// OUTDIR must be new or empty: nothing of a maker's is replaced.
bool prepare_output(const std::string& out, bool* made, std::string* error) {
  *made = false;
  struct stat info;
  if (stat(out.c_str(), &info) != 0) {
    if (mkdir(out.c_str(), 0777) != 0) {
      *error = out + ": " + std::strerror(errno);
      return false;
    }
    *made = true;
    return true;
  }
  std::error_code failed;
  if (!S_ISDIR(info.st_mode) || !fs::is_empty(out, failed) || failed) {
    *error = out + " is no empty folder: the set goes into a new or empty one";
    return false;
  }
  return true;
}

bool read_product(const Options& options, Product* product, std::string* error) {
  if (!read_set_head(options.title, options.destination, &product->head, error)) return false;
  struct stat info;
  if (stat(options.product.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = options.product + " is no folder";
    return false;
  }
  if (!collect_folder(options.product, "", &product->items, &product->contents, error) ||
      !check_product_names(product->head, product->items, error)) {
    return false;
  }
  for (size_t i = 0; i < product->items.size(); ++i) {
    if (product->items[i].name == product->head.main_program) product->main_item = i;
  }
  return true;
}

std::string summary(const Product& product, const MadeSet& set) {
  std::string text;
  uint64_t product_bytes = 0;
  for (const ProductItem& item : product.items) product_bytes += item.size;
  for (size_t i = 0; i < set.plan.size(); ++i) {
    const PlannedDisk& disk = set.plan[i];
    text += image_name(i) + ":";
    if (i == 0) text += std::string(" ") + kInstallerName + " " + kListName;
    if (disk.main_program) text += " " + product.head.main_program;
    if (!disk.members.empty()) {
      text += " " + archive_name(i, product.head.main_program) + " (" +
              std::to_string(disk.members.size()) + " files and folders)";
    }
    text += ", " + std::to_string(set.images[i].free_bytes()) + " bytes free\n";
  }
  return text + std::to_string(set.plan.size()) + (set.plan.size() == 1 ? " disk" : " disks") + " for the " +
         std::to_string(product_bytes) + " bytes of the product.\n";
}

bool build(const Options& options, std::string* summary_text, std::string* error) {
  const FloppyFormat* format = find_floppy_format(options.format);
  if (format == nullptr) {
    *error = "no floppy format " + options.format + ": choose " + floppy_format_names();
    return false;
  }
  Product product;
  if (!read_product(options, &product, error)) return false;
  bool made_out;
  if (!prepare_output(options.out, &made_out, error)) return false;
  std::string work = options.out + "/.mkdisks-XXXXXX";
  if (mkdtemp(&work[0]) == nullptr) {
    *error = options.out + ": " + std::strerror(errno);
    if (made_out) rmdir(options.out.c_str());
    return false;
  }
  MadeSet set;
  bool ok = make_set(product, *format, dos_program_folder(MKSFX_STUB_DIR) + "/SFXSTUB.EXE",
                     dos_program_folder(MKDISKS_DOS_DIR) + "/" + kInstallerName, work, &set,
                     error) &&
            write_set(set, work, error) && (!options.verify || verify_set(product, set, work, error));
  for (size_t i = 0; ok && i < set.images.size(); ++i) {
    ok = rename((work + "/" + image_name(i)).c_str(), (options.out + "/" + image_name(i)).c_str()) == 0;
  }
  ok = ok && rename((work + "/" + kListName).c_str(), (options.out + "/" + kListName).c_str()) == 0;
  if (!ok && error->empty()) *error = options.out + ": " + std::strerror(errno);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  if (!ok) {
    for (size_t i = 0; i < set.images.size(); ++i) unlink((options.out + "/" + image_name(i)).c_str());
    if (made_out) rmdir(options.out.c_str());
    return false;
  }
  *summary_text = summary(product, set) + (options.verify ? "Verified: INSTALL installs the set as the product is.\n" : "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (read_command_line(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    case Request::kHelp:
      std::fputs(kUsage, stdout);
      std::printf(kDescription, floppy_format_names().c_str(),
                  dos_program_folder(MKDISKS_DOS_DIR).c_str(),
                  dos_program_folder(MKSFX_STUB_DIR).c_str());
      return 0;
    case Request::kVersion:
      std::printf("mkdisks %s\n", MKDISKS_VERSION);
      return 0;
    case Request::kBadUsage:
      std::fprintf(stderr, "mkdisks: %s\n%sTry mkdisks --help for more.\n", error.c_str(), kUsage);
      return kWrongCommandLine;
    case Request::kBuild:
      break;
  }
  std::string summary_text;
  if (!build(options, &summary_text, &error)) {
    std::fprintf(stderr, "mkdisks: %s\n", error.c_str());
    return kFailed;
  }
  std::fputs(summary_text.c_str(), stdout);
  return 0;
}
