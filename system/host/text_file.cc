// DOS text-mode reading of the list file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "drives/drives.h"
#include "system/system.h"
#include "rules/text_mode.h"

namespace {

class HostTextFile : public TextModeFile {
 public:
  explicit HostTextFile(int fd) : fd_(fd) {}
  ~HostTextFile() override { close(fd_); }
  HostTextFile(const HostTextFile&) = delete;
  HostTextFile& operator=(const HostTextFile&) = delete;

 protected:
  int read_block(unsigned char* buffer, int size) override {
    ssize_t got;
    do {
      got = read(fd_, buffer, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
  }

 private:
  int fd_;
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
