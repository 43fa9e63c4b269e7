// Reading the ZIP archive that ends a program of ours (archive/sfx.h).
#include "archive/sfx.h"
#include "archive/sfx_command.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A DOS program of one segment: our stub lies within the first 64 KiB.
constexpr uint64_t kLargestDosStub = 1 << 16;
// The end record without its comment. Because bytes 20 and 21, the comment's length, must be zero,
// the record is exactly the file's last 22 bytes.
constexpr size_t kZipEndRecord = 22;

uint32_t little_endian_bytes(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

bool read_zip_directory(const ByteSource& file, std::vector<unsigned char>* record,
                        std::vector<unsigned char>* directory) {
  const uint64_t size = file.size();
  record->resize(kZipEndRecord);
  if (size < kZipEndRecord || !file.read(size - kZipEndRecord, record->data(), kZipEndRecord) ||
      std::memcmp(record->data(), "PK\x05\x06", 4) != 0 || little_endian_bytes(&(*record)[20], 2) != 0) {
    return false;
  }
  // The directory is placed by its size at offset 12, not by its stored offset, so it must lie
  // right before the record: in a 1000-byte file with length 200 it is read from byte 778.
  const uint32_t length = little_endian_bytes(&(*record)[12], 4);
  if (length > size - kZipEndRecord) return false;
  directory->resize(length);
  return file.read(size - kZipEndRecord - length, directory->data(), length);
}

bool is_zip_program(const ByteSource& file) {
  const uint64_t size = file.size();
  // Only the first 64 KiB are searched for the help text; a shorter file is read whole.
  std::string head(size < kLargestDosStub ? size : kLargestDosStub, '\0');
  std::vector<unsigned char> record;
  std::vector<unsigned char> directory;
  return file.read(0, &head[0], head.size()) && head.compare(0, 2, "MZ") == 0 &&
         head.find(kSfxHelp) != std::string::npos && read_zip_directory(file, &record, &directory);
}
