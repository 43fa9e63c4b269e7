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

// What a file that is no image file is, for messages.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no file";
}

}  // namespace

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
  const FileBytes bytes(fd, size, true);
  CdLayout layout;
  return find_cd_layout(bytes, &layout) ? DiskKind::kCdImage
         : is_fat_image(bytes)          ? DiskKind::kFatImage
                                        : DiskKind::kUnknown;
}

void remove_folder(const std::string& path) { remove_folder_whole(path.c_str()); }
