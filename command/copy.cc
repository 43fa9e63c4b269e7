// COPY for one file, careful about the old destination and a full disk.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "command/commands.h"
#include "system/drives.h"
#include "system/internal.h"
#include "system/system.h"

namespace {

// Large enough that a file usually takes one call, as cp does.
constexpr size_t kChunk = size_t{1} << 30;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a late write error (ENOSPC, EIO) is seen; 0 or errno.
  int close_now() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

bool write_all_to(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

// Copies the rest of `in` to `out` in the kernel where the file systems
// allow it, else through a buffer. Returns 0 or the errno of the failure.
int copy_data(int in, int out) {
  for (;;) {
    const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (moved > 0) continue;
    if (moved == 0) break;  // the end, or a file system that stops early
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EIO) return errno;
    break;  // EXDEV, EINVAL, ENOSYS, EOPNOTSUPP and the like
  }
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (!write_all_to(out, buffer, static_cast<size_t>(got))) return errno != 0 ? errno : EIO;
  }
}

int report(const std::string& message) {
  write_line(message);
  write_line("        0 file(s) copied");
  return 1;
}

std::string write_failure(int error, const std::string& target) {
  if (error == ENOSPC || error == EDQUOT) return "Insufficient disk space";
  if (error == EACCES || error == EPERM || error == EROFS) return "Access denied - " + target;
  return "File creation error - " + target;
}

// The file a copy onto `destination` writes: the destination itself, or the
// source's name inside it when it is a directory.
bool resolve_target(const std::string& destination, const ResolvedPath& source,
                    ResolvedPath* target) {
  DriveLayer& layer = drive_layer();
  if (!layer.resolve(destination, target)) return false;
  struct stat info;
  if (stat(target->host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return layer.resolve(target->dos() + "\\" + source.names.back(), target);
  }
  return true;
}

int copy_file(const std::string& from, const std::string& to) {
  ResolvedPath source;
  struct stat source_info;
  if (!drive_layer().resolve(from, &source) || source.names.empty() ||
      stat(source.host.c_str(), &source_info) != 0 || !S_ISREG(source_info.st_mode)) {
    return report("File not found - " + from);
  }
  ResolvedPath target;
  if (!resolve_target(to, source, &target)) return report("Invalid drive specification");
  struct stat target_info;
  if (stat(target.host.c_str(), &target_info) == 0 && target_info.st_dev == source_info.st_dev &&
      target_info.st_ino == source_info.st_ino) {
    return report("File cannot be copied onto itself");
  }

  Descriptor in(open(source.host.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return report(errno == EACCES ? "Access denied - " + from : "File not found - " + from);
  const std::string folder = target.host.substr(0, target.host.rfind('/'));
  std::string pattern = folder + "/.copy-XXXXXX";
  Descriptor out(mkostemp(&pattern[0], O_CLOEXEC));
  if (out.get() < 0) return report(write_failure(errno, to));
  PartialFile temporary(pattern);

  int error = copy_data(in.get(), out.get());
  if (error == 0 && fchmod(out.get(), source_info.st_mode & 07777) != 0) error = errno;
  const struct timespec times[2] = {source_info.st_atim, source_info.st_mtim};
  if (error == 0 && futimens(out.get(), times) != 0) error = errno;
  if (error == 0) error = out.close_now();
  if (error == 0 && rename(temporary.path().c_str(), target.host.c_str()) != 0) error = errno;
  if (error != 0) return report(write_failure(error, to));
  temporary.keep();
  write_line("        1 file(s) copied");
  return 0;
}

}  // namespace

int copy_command(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    write_line("Required parameter missing");
    return 1;
  }
  if (arguments.size() > 2) {
    write_line("Too many parameters - " + arguments[2]);
    return 1;
  }
  return copy_file(arguments[0], arguments[1]);
}
