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
#include <memory>
#include <string>

#include "drives/drives.h"
#include "command/platform.h"
#include "hostio/file_io.h"
#include "hostio/partial_file.h"

namespace {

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
  if (target->stat(&info) && S_ISDIR(info.st_mode)) {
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
      !source.stat(&source_info) || !S_ISREG(source_info.st_mode)) {
    return CopyStatus::kSourceNotFound;
  }
  ResolvedPath target;
  if (!resolve_target(to, source, &target)) return unresolved_target(to);
  if (target.read_only) return CopyStatus::kTargetDenied;
  struct stat target_info;
  if (target.stat(&target_info) && target_info.st_dev == source_info.st_dev &&
      target_info.st_ino == source_info.st_ino) {
    return CopyStatus::kOntoItself;
  }

  // On an image the file's data is copied from the image where it lies.
  const std::unique_ptr<ByteSource> in = source.open();
  if (in == nullptr) {
    return errno == EACCES ? CopyStatus::kSourceDenied : CopyStatus::kSourceNotFound;
  }
  const std::string folder = target.host.substr(0, target.host.rfind('/'));
  PartialFile temporary(folder + "/.copy-XXXXXX");
  const int out = temporary.fd();
  if (out < 0) return write_failure(errno);

  int error = in->copy_to(out, 0, in->size()) ? 0 : errno;
  if (error == 0 && fchmod(out, copy_mode(source_info.st_mode)) != 0) error = errno;
  const struct timespec times[2] = {source_info.st_atim, source_info.st_mtim};
  if (error == 0 && futimens(out, times) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.path().c_str(), target.host.c_str()) != 0) error = errno;
  if (error != 0) return write_failure(error);
  temporary.keep();
  return CopyStatus::kCopied;
}
