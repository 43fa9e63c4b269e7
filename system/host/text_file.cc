// DOS text-mode reading of the list file.
#include <algorithm>
#include <memory>

#include "drives/drives.h"
#include "system/system.h"
#include "rules/text_mode.h"

namespace {

// The list file's bytes, read in order from wherever they lie.
class HostTextFile : public TextModeFile {
 public:
  explicit HostTextFile(std::unique_ptr<ByteSource> bytes) : bytes_(std::move(bytes)) {}

 protected:
  int read_block(unsigned char* buffer, int size) override {
    const uint64_t left = bytes_->size() - position_;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(size)));
    if (!bytes_->read(position_, buffer, count)) return -1;
    position_ += count;
    return static_cast<int>(count);
  }

 private:
  std::unique_ptr<ByteSource> bytes_;
  uint64_t position_ = 0;
};

}  // namespace

// Opening never waits for a pipe's writer, and a device such as /dev/zero
// is refused, since it would never end (see Disk::open).
std::unique_ptr<TextFile> open_text_file(const std::string& path) {
  ResolvedPath resolved;
  if (!drive_layer().resolve(path, &resolved)) return nullptr;
  std::unique_ptr<ByteSource> bytes = resolved.open();
  if (bytes == nullptr) return nullptr;
  return std::make_unique<HostTextFile>(std::move(bytes));
}
