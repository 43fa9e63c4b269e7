/*
 * Copies and reads bytes at an offset for the three sources, checking first that the range lies
 * within the size and failing with EIO when it does not. A file copy tries copy_file_range, then
 * sendfile, then the buffered base copy, each taking over at the position the previous one
 * reached.
 */
#include "hostio/byte_source.h"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hostio/file_io.h"

namespace {

constexpr size_t kBufferBytes = size_t{1} << 16;
// As much as one call of the kernel moves.
constexpr uint64_t kKernelChunk = 0x7ffff000;

// Compares against size - offset rather than adding, so no sum can wrap: size 100, offset 90,
// count 20 fails since 20 > 10.
bool within(uint64_t size, uint64_t offset, uint64_t count) {
  return offset <= size && count <= size - offset;
}

}  // namespace

bool ByteSource::copy_to(int fd, uint64_t offset, uint64_t count) const {
  char buffer[kBufferBytes];
  while (count > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, sizeof buffer));
    // Cleared so that a read failing without setting errno is reported as EIO.
    errno = 0;
    if (!read(offset, buffer, piece)) {
      if (errno == 0) errno = EIO;
      return false;
    }
    if (!write_all(fd, buffer, piece)) return false;
    offset += piece;
    count -= piece;
  }
  return true;
}

FileBytes::~FileBytes() {
  if (owned_ && fd_ >= 0) close(fd_);
}

FileBytes FileBytes::of(int fd) {
  struct stat info;
  // A failed fstat or a size of 0 gives a size of 0, so every nonempty read fails.
  const bool known = fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0;
  return FileBytes(fd, known ? static_cast<uint64_t>(info.st_size) : 0);
}

bool FileBytes::read(uint64_t offset, void* out, size_t count) const {
  if (!within(size_, offset, count)) {
    errno = EIO;
    return false;
  }
  if (read_exactly(fd_, out, count, offset)) return true;
  if (errno == 0) errno = EIO;  // the file has shrunk meanwhile
  return false;
}

bool FileBytes::copy_to(int fd, uint64_t offset, uint64_t count) const {
  if (!within(size_, offset, count)) {
    errno = EIO;
    return false;
  }
  loff_t position = static_cast<loff_t>(offset);
  bool kernel_copies = true;
  while (count > 0 && kernel_copies) {
    const size_t piece = static_cast<size_t>(std::min(count, kKernelChunk));
    // The kernel advances `position`, so a partial move needs no bookkeeping here.
    const ssize_t moved = copy_file_range(fd_, &position, fd, nullptr, piece, 0);
    if (moved > 0) {
      count -= static_cast<uint64_t>(moved);
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EIO)) return false;
    // A return of 0 also ends this loop, leaving the rest to sendfile.
    kernel_copies = false;  // EXDEV, EINVAL, ENOSYS, a file system that stops early
  }
  while (count > 0) {
    // sendfile takes an off_t, so `position` is updated only after a successful send.
    off_t at = static_cast<off_t>(position);
    const ssize_t sent = sendfile(fd, fd_, &at, static_cast<size_t>(std::min(count, kKernelChunk)));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) break;
    if (sent < 0) return false;
    if (sent == 0) {
      errno = EIO;  // the file has shrunk meanwhile
      return false;
    }
    position = at;
    count -= static_cast<uint64_t>(sent);
  }
  // Whatever the kernel calls left undone is copied through the buffer from where they stopped.
  return count == 0 || ByteSource::copy_to(fd, static_cast<uint64_t>(position), count);
}

bool MemoryBytes::read(uint64_t offset, void* out, size_t count) const {
  if (!within(size_, offset, count)) {
    errno = EIO;
    return false;
  }
  memcpy(out, data_ + offset, count);
  return true;
}
