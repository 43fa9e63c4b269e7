// Telling disk images from folders, and reading an image into the private
// folder that this process removes when it ends.
#include "drives/disk_image.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "rules/path_names.h"
#include "drives/cd_image.h"
#include "drives/fat_image.h"
#include "hostio/cleanups.h"
#include "hostio/file_io.h"
#include "drives/host_folders.h"

namespace {

// Deeper than any disk is read (32 folders) below the private folder.
constexpr int kMaxRemovalDepth = 40;
constexpr size_t kMaxPathNames = 33;

// The private folder, in a form the signal handler may use, and the process
// that made it: only that one removes it.
char g_private[PATH_MAX];
volatile pid_t g_private_owner = 0;
unsigned g_disks_read = 0;

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Removes everything in the open folder `fd`, with the system calls a
// signal handler may make: no memory is allocated. A folder made read-only
// is made writable first, so that its entries can go.
void empty_folder(int fd, int depth) {
  fchmod(fd, S_IRWXU);
  bool removed = true;
  while (removed) {
    removed = false;
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    alignas(8) char buffer[1024];
    long got;
    while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < got;) {
        const LinuxDirent64* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth >= kMaxRemovalDepth) continue;
        const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        empty_folder(child, depth + 1);
        close(child);
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

// Removes the folder `path` and all it holds; async-signal-safe.
void remove_folder_whole(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    empty_folder(fd, 0);
    close(fd);
  }
  rmdir(path);
}

// Async-signal-safe, for the break handling as well as for the end.
void remove_private_folder() {
  if (g_private[0] == '\0' || g_private_owner != getpid()) return;
  remove_folder_whole(g_private);
  g_private[0] = '\0';
}

}  // namespace

// Made on the first call; breaks are held off until its removal is
// registered.
std::string process_folder() {
  if (g_private[0] != '\0' && g_private_owner == getpid()) return g_private;
  const char* temporary = getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
      "/dos-disks-XXXXXX";
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const bool made = pattern.size() < sizeof g_private && mkdtemp(&pattern[0]) != nullptr;
  const int error = errno;
  if (made) {
    memcpy(g_private, pattern.c_str(), pattern.size() + 1);
    g_private_owner = getpid();
    set_run_cleanup(remove_private_folder);
    static bool registered = false;
    if (!registered) registered = atexit(remove_private_folder) == 0;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (made) return g_private;
  write_all(STDERR_FILENO, "Cannot make a folder for disk images in " + pattern + ": " +
                               strerror(error) + "\n");
  return "";
}

namespace {

std::string dos_path(const std::string& path) {
  std::string dos = "\\" + path;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

bool starts_as_host_program(const std::string& start) {
  return start.compare(0, 4, "\x7f" "ELF") == 0 || start.compare(0, 2, "#!") == 0;
}

// Writes a disk's folders and files below a new folder. A name that could
// leave it ("..", a separator) is refused; nothing existing is replaced.
class FolderWriter : public DiskVisitor {
 public:
  explicit FolderWriter(std::string root) : root_(std::move(root)) {}
  ~FolderWriter() override {
    if (fd_ >= 0) close(fd_);
  }
  FolderWriter(const FolderWriter&) = delete;
  FolderWriter& operator=(const FolderWriter&) = delete;

  bool add_folder(const std::string& path) override { return make_folders(path, true); }

  bool begin_file(const std::string& path) override {
    if (!make_folders(path, false)) return false;
    path_ = path;
    start_.clear();
    fd_ = open(host(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
    return fd_ >= 0 || fail(path);
  }

  bool add_data(const char* data, size_t size) override {
    if (start_.size() < 4) start_.append(data, std::min(size, 4 - start_.size()));
    return write_all(fd_, data, size) || fail(path_);
  }

  bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) override {
    if (start_.empty()) {
      char start[4];
      const size_t count = std::min(size, sizeof start);
      if (!image.read(offset, start, count)) return fail(path_);
      start_.assign(start, count);
    }
    return image.copy_to(fd_, offset, size) || fail(path_);
  }

  // Only a host program may be run from the disk: a DOS program's mode is
  // no part of the disk, and copies then keep the mode a folder gives them.
  bool end_file(time_t modified) override {
    const struct timespec times[2] = {{0, UTIME_NOW}, {modified, 0}};
    const bool done = (modified < 0 || futimens(fd_, times) == 0) &&
                      (!starts_as_host_program(start_) || fchmod(fd_, 0555) == 0);
    const int closed = close(fd_);
    fd_ = -1;
    return (done && closed == 0) || fail(path_);
  }

  bool add_link(const std::string& path, const std::string& target) override {
    return make_folders(path, false) && make_folders(target, false) &&
           (link(host(target).c_str(), host(path).c_str()) == 0 || fail(path));
  }

 private:
  std::string host(const std::string& path) const { return root_ + "/" + path; }

  bool fail(const std::string& path) {
    error = "cannot copy " + dos_path(path) + ": " + strerror(errno);
    return false;
  }

  // Makes the folders of `path`, the last name too when `whole`, unless
  // they are there.
  bool make_folders(const std::string& path, bool whole) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      names.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    for (const std::string& name : names) {
      if (!is_plain_name(name.data(), static_cast<int>(name.size())) ||
          names.size() > kMaxPathNames) {
        error = "the name " + dos_path(path) + " is no DOS path";
        return false;
      }
    }
    std::string folder = root_;
    for (size_t i = 0; i + (whole ? 0 : 1) < names.size(); ++i) {
      folder += "/" + names[i];
      struct stat info;
      if (mkdir(folder.c_str(), 0700) != 0 &&
          (errno != EEXIST || lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        if (errno == EEXIST) errno = ENOTDIR;
        return fail(path);
      }
    }
    return true;
  }

  std::string root_;
  int fd_ = -1;
  std::string path_;
  std::string start_;  // the first bytes of the file
};

int make_folder_read_only(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) chmod(path, 0555);
  return 0;
}

// What a file that is no image file is, for messages.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no file";
}

// Opens the image file `path` for reading and sets `size`. Its kind is told
// on the open descriptor, a regular file or a block device, so that what the
// path has become since it was last looked at (a disk is changed long after
// the start) is never read; the open itself does not wait for a FIFO's
// writer or a device. Returns the descriptor, or -1 with `error` set.
int open_image_file(const std::string& path, uint64_t* size, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("open: ") + strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = std::string("fstat: ") + strerror(errno);
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    *error = "it is " + kind_of(info.st_mode);
  } else {
    const off_t end = lseek(fd, 0, SEEK_END);
    *size = end > 0 ? static_cast<uint64_t>(end) : 0;
    return fd;
  }
  close(fd);
  return -1;
}

bool read_image(const std::string& image, const std::string& folder, std::string* label,
                std::string* error) {
  uint64_t size = 0;
  const int fd = open_image_file(image, &size, error);
  if (fd < 0) return false;
  const FileBytes bytes(fd, size);
  FolderWriter writer(folder);
  CdLayout layout;
  bool read;
  if (find_cd_layout(bytes, &layout)) {
    read = read_cd_image(bytes, layout, &writer, label, error);
  } else if (is_fat_image(bytes)) {
    read = read_fat_image(bytes, &writer, label, error);
  } else {
    *error = "neither a FAT nor a CD image";
    read = false;
  }
  close(fd);
  return read;
}

}  // namespace

bool FileBytes::read(uint64_t offset, void* out, size_t count) const {
  return offset <= size_ && count <= size_ - offset && read_exactly(fd_, out, count, offset);
}

bool ByteSource::copy_to(int fd, uint64_t offset, size_t count) const {
  std::vector<char> buffer(count);
  if (!read(offset, buffer.data(), count)) {
    errno = EIO;
    return false;
  }
  return write_all(fd, buffer.data(), count);
}

bool FileBytes::copy_to(int fd, uint64_t offset, size_t count) const {
  if (offset > size_ || count > size_ - offset) {
    errno = EIO;
    return false;
  }
  off_t position = static_cast<off_t>(offset);
  while (count > 0) {
    const ssize_t sent = sendfile(fd, fd_, &position, count);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    if (sent == 0) {
      errno = EIO;  // the image has shrunk meanwhile
      return false;
    }
    count -= static_cast<size_t>(sent);
  }
  return true;
}

bool MemoryBytes::read(uint64_t offset, void* out, size_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
  memcpy(out, data_ + offset, count);
  return true;
}

std::string label_text(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] != 0x7F) text += static_cast<char>(bytes[i]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

DiskKind find_disk_kind(const std::string& host_path) {
  struct stat info;
  if (stat(host_path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return DiskKind::kFolder;
  uint64_t size = 0;
  std::string error;
  const int fd = open_image_file(host_path, &size, &error);
  if (fd < 0) return DiskKind::kUnknown;
  const FileBytes bytes(fd, size);
  CdLayout layout;
  const DiskKind kind = find_cd_layout(bytes, &layout) ? DiskKind::kCdImage
                        : is_fat_image(bytes)          ? DiskKind::kFatImage
                                                       : DiskKind::kUnknown;
  close(fd);
  return kind;
}

bool insert_disk_image(const std::string& image, std::string* folder, std::string* label) {
  label->clear();
  const std::string root = process_folder();
  if (root.empty()) return false;
  *folder = root + "/disk" + std::to_string(++g_disks_read);
  std::string error;
  bool read = false;
  if (mkdir(folder->c_str(), 0700) != 0) {
    error = "cannot make " + *folder + ": " + strerror(errno);
  } else {
    read = read_image(image, *folder, label, &error);
  }
  if (!read) {
    const int fd = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      empty_folder(fd, 0);
      close(fd);
    }
    label->clear();
    write_all(STDERR_FILENO, "Cannot read disk image " + image + ": " + error + "\n");
  }
  nftw(folder->c_str(), make_folder_read_only, 16, FTW_DEPTH | FTW_PHYS);
  return read;
}

void remove_folder(const std::string& path) { remove_folder_whole(path.c_str()); }
