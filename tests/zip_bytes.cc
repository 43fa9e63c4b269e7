/*
 * Finds the central headers of a ZIP at the end of a string and patches them. The end record is
 * taken as the last 22 bytes, so the ZIP must have no comment. From its directory offset, headers
 * are walked by each header's 46 fixed bytes plus its name, extra and comment lengths.
 * with_zip_member_type rewrites the file-type bits in a header's external attributes.
 */
#include "tests/zip_bytes.h"

#include <sys/stat.h>

#include <cstdint>

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;

uint32_t little_endian(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::vector<size_t> zip_central_headers(const std::string& bytes) {
  const size_t record = bytes.size() - kEndRecordSize;
  std::vector<size_t> headers;
  // Record + 16 holds the directory's offset. A header's name, extra and comment lengths are at
  // +28, +30 and +32.
  for (size_t at = little_endian(bytes, record + 16, 4); at < record;
       at += kCentralHeaderSize + little_endian(bytes, at + 28, 2) + little_endian(bytes, at + 30, 2) +
             little_endian(bytes, at + 32, 2)) {
    headers.push_back(at);
  }
  return headers;
}

std::string with_zip_member_type(std::string bytes, size_t index, mode_t type) {
  // The external attributes are at +38, and their upper 16 bits hold the Unix mode, so only the
  // S_IFMT bits there are replaced.
  const size_t at = zip_central_headers(bytes)[index] + 38;
  const uint32_t attributes =
      (little_endian(bytes, at, 4) & ~(uint32_t{S_IFMT} << 16)) | uint32_t{type} << 16;
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(attributes >> (8 * i));
  return bytes;
}
