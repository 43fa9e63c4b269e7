// DOS text-mode reading of the list file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/drives.h"
#include "system/system.h"

namespace {

constexpr int kCtrlZ = 0x1a;

class HostTextFile : public TextFile {
 public:
  explicit HostTextFile(int fd) : fd_(fd) {}
  ~HostTextFile() override { close(fd_); }
  HostTextFile(const HostTextFile&) = delete;
  HostTextFile& operator=(const HostTextFile&) = delete;

  int read_char() override {
    const int c = next_byte();
    if (c == kCtrlZ) {
      state_ = kEnd;
      position_ = length_ = 0;
      return kEnd;
    }
    if (c == '\r' && peek_byte() == '\n') return next_byte();
    return c;
  }

 private:
  // A byte, or the state that stopped the reading: kEnd or kError.
  int peek_byte() {
    if (position_ == length_ && state_ == kReading) fill();
    return position_ < length_ ? buffer_[position_] : state_;
  }

  int next_byte() {
    const int c = peek_byte();
    if (c >= 0) ++position_;
    return c;
  }

  void fill() {
    ssize_t got;
    do {
      got = read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    position_ = 0;
    length_ = got > 0 ? static_cast<size_t>(got) : 0;
    // A failed read is kept apart from the end, so that the entries after it
    // are not taken for the end of the list.
    if (got == 0) state_ = kEnd;
    if (got < 0) state_ = kError;
  }

  static constexpr int kReading = 0;

  int fd_;
  unsigned char buffer_[4096];
  size_t position_ = 0;
  size_t length_ = 0;
  int state_ = kReading;
};

}  // namespace

std::unique_ptr<TextFile> open_text_file(const std::string& path) {
  ResolvedPath resolved;
  if (!drive_layer().resolve(path, &resolved)) return nullptr;
  // Without O_NONBLOCK, opening a pipe would wait for a writer forever; a
  // device such as /dev/zero would never end.
  const int fd = open(resolved.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<HostTextFile>(fd);
}
