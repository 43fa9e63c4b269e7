// Reading and writing all the bytes asked of a host file descriptor, for the
// host system and the programs that handle files of their own (the archive
// programs and their builder).
#ifndef HOSTIO_FILE_IO_H_
#define HOSTIO_FILE_IO_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of `size` bytes at `data` to `fd`, retrying short writes and
// interruptions. False, with errno set, on failure.
inline bool write_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = write(fd, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}
inline bool write_all(int fd, const std::string& text) {
  return write_all(fd, text.data(), text.size());
}

// Reads all of `size` bytes at `offset` of `fd`, retrying short reads and
// interruptions. False, with errno set (0 at the end of the file), when they
// cannot all be read.
inline bool read_exactly(int fd, void* buffer, size_t size, uint64_t offset) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, at, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    at += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

#endif  // HOSTIO_FILE_IO_H_
