// Copying one file for the command interpreter's COPY, on the host's
// drives. The copy keeps the source's modification time and has its
// permission bits without set-user-ID, set-group-ID or sticky bits, under
// the umask, always writable by its owner (as cp without -p, and as DOS
// COPY, which drops the read-only attribute). A source or destination that
// leaves its drive through a symbolic link is neither read nor written:
// kSourceNotFound, kTargetDenied. The copy is written under a temporary
// name beside the destination and renamed over it only when complete, so a
// failure (or a signal) leaves neither a truncated file nor a damaged old
// one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "drives/drives.h"
#include "command/platform.h"
#include "hostio/file_io.h"
#include "hostio/partial_file.h"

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
    if (!write_all(out, buffer, static_cast<size_t>(got))) return errno != 0 ? errno : EIO;
  }
}

CopyStatus write_failure(int error) {
  if (error == ENOSPC || error == EDQUOT) return CopyStatus::kDiskFull;
  if (error == EACCES || error == EPERM || error == EROFS) return CopyStatus::kTargetDenied;
  return CopyStatus::kTargetFailed;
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

// The mode of a copy, as cp gives it without -p: the source's permission
// bits without set-id or sticky bits, under the umask, and writable by its
// owner, since DOS COPY does not carry the read-only attribute and a disk
// mounted read-only must not make installed files read-only.
mode_t copy_mode(mode_t source_mode) {
  const mode_t mask = umask(0);
  umask(mask);
  return (source_mode & 0777 & ~mask) | S_IWUSR;
}

// Why the destination `to` did not resolve: an unmapped drive, or a path
// that leaves its drive.
CopyStatus unresolved_target(const std::string& to) {
  const char letter = has_drive_letter(to) ? to[0] : drive_layer().current_drive();
  return drive_layer().is_mapped(letter) ? CopyStatus::kTargetDenied : CopyStatus::kInvalidDrive;
}

}  // namespace

CopyStatus copy_one_file(const std::string& from, const std::string& to) {
  ResolvedPath source;
  struct stat source_info;
  if (!drive_layer().resolve(from, &source) || source.names.empty() ||
      stat(source.host.c_str(), &source_info) != 0 || !S_ISREG(source_info.st_mode)) {
    return CopyStatus::kSourceNotFound;
  }
  ResolvedPath target;
  if (!resolve_target(to, source, &target)) return unresolved_target(to);
  if (target.read_only) return CopyStatus::kTargetDenied;
  struct stat target_info;
  if (stat(target.host.c_str(), &target_info) == 0 && target_info.st_dev == source_info.st_dev &&
      target_info.st_ino == source_info.st_ino) {
    return CopyStatus::kOntoItself;
  }

  Descriptor in(open(source.host.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno == EACCES ? CopyStatus::kSourceDenied : CopyStatus::kSourceNotFound;
  const std::string folder = target.host.substr(0, target.host.rfind('/'));
  PartialFile temporary(folder + "/.copy-XXXXXX");
  Descriptor out(temporary.fd());
  if (out.get() < 0) return write_failure(errno);

  int error = copy_data(in.get(), out.get());
  if (error == 0 && fchmod(out.get(), copy_mode(source_info.st_mode)) != 0) error = errno;
  const struct timespec times[2] = {source_info.st_atim, source_info.st_mtim};
  if (error == 0 && futimens(out.get(), times) != 0) error = errno;
  if (error == 0) error = out.close_now();
  if (error == 0 && rename(temporary.path().c_str(), target.host.c_str()) != 0) error = errno;
  if (error != 0) return write_failure(error);
  temporary.keep();
  return CopyStatus::kCopied;
}
