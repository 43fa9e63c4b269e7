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
      ended_ = true;
      return kEnd;
    }
    if (c == '\r' && peek_byte() == '\n') return next_byte();
    return c;
  }

 private:
  int peek_byte() {
    if (ended_) return kEnd;
    if (position_ == length_ && !fill()) return kEnd;
    return buffer_[position_];
  }

  int next_byte() {
    const int c = peek_byte();
    if (c != kEnd) ++position_;
    return c;
  }

  bool fill() {
    ssize_t got;
    do {
      got = read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    position_ = 0;
    length_ = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  unsigned char buffer_[4096];
  size_t position_ = 0;
  size_t length_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<TextFile> open_text_file(const std::string& path) {
  ResolvedPath resolved;
  if (!drive_layer().resolve(path, &resolved)) return nullptr;
  const int fd = open(resolved.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<HostTextFile>(fd);
}
