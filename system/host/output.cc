// Standard output, unbuffered so that it keeps its order with the console.
#include <unistd.h>

#include <cerrno>

#include "system/host/internal.h"
#include "system/system.h"

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

int write_text(const std::string& text) { return write_all(STDOUT_FILENO, text) ? 0 : -1; }

int write_line(const std::string& text) { return write_text(text + "\n"); }
