// Fuzz target for the DOS extractor's ZIP reader: any bytes as the file
// that holds the archive, read as the extractor reads it, each member's
// data inflated or copied (up to 1 MiB). Whatever the input, the reader
// must end, ask only for bytes of the file, and give only members whose
// name is short and NUL-free, whose method it knows and whose data lies
// after its local header and inside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/dos/inflate.h"
#include "archive/dos/zip_members.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "ZIP reader invariant broken: %s\n", what);
    abort();
  }
}

class File : public ZipSource {
 public:
  File(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool read_at(uint32_t offset, void* buffer, uint16_t size) override {
    check(offset <= size_ && size <= size_ - offset, "a read outside the file");
    std::memcpy(buffer, data_ + offset, size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// One member's data.
class Data : public InflateSource {
 public:
  Data(const uint8_t* data, uint32_t size) : data_(data), left_(size) {}
  int read(void* buffer, uint16_t size) override {
    const uint32_t count = size < left_ ? size : left_;
    std::memcpy(buffer, data_, count);
    data_ += count;
    left_ -= count;
    return static_cast<int>(count);
  }

 private:
  const uint8_t* data_;
  uint32_t left_;
};

class Discard : public InflateSink {
 public:
  bool write(const void*, uint16_t) override { return true; }
};

void check_member(const ZipMember& member, size_t file_size) {
  const size_t name_length = strnlen(member.name, sizeof member.name);
  check(name_length <= kMaxZipName, "a name without its end");
  check(member.method == kZipStored || member.method == kZipDeflated, "an unknown method");
  check(member.method != kZipStored || member.compressed_size == member.size,
        "stored data of two sizes");
  check(member.data >= 30 + name_length, "data before its local header's end");
  check(member.data <= file_size && member.compressed_size <= file_size - member.data,
        "data outside the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InflateMemory memory;
  File file(data, size);
  ZipReader reader(&file, static_cast<uint32_t>(size));
  ZipError error = reader.open();
  // At most 65,535 members: the count is 16 bits.
  for (uint32_t members = 0; error == ZipError::kNone && !reader.done(); ++members) {
    check(members < 0x10000, "more members than the end record can count");
    ZipMember member;
    error = reader.next(&member);
    if (error != ZipError::kNone) break;
    check_member(member, size);
    if (member.size > (1u << 20)) continue;
    Data member_data(data + member.data, member.compressed_size);
    Discard discard;
    const InflateError inflated = member.method == kZipStored
                                      ? copy_stored(&memory, &member_data, &discard, member.size)
                                      : inflate(&memory, &member_data, &discard, member.size);
    check(member.method != kZipStored || inflated == InflateError::kNone,
          "stored data inside the file not copied");
  }
  check(zip_error_text(error)[0] != '\0', "an error without words");
  return 0;
}
