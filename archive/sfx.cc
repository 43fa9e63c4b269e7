#include "archive/sfx.h"
#include "archive/sfx_command.h"
#include "hostio/file_io.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The trailer: magic, the payload's first offset, its length and its CRC-32,
// all little-endian. The first format had the magic and the offset only.
constexpr char kMagic[8] = {'D', 'O', 'S', 'S', 'F', 'X', '0', '2'};
constexpr size_t kTrailerSize = sizeof kMagic + 8 + 8 + 4;
constexpr char kMagicWithoutChecksum[8] = {'D', 'O', 'S', 'S', 'F', 'X', '0', '1'};
constexpr size_t kTrailerWithoutChecksumSize = sizeof kMagicWithoutChecksum + 8;

constexpr size_t kBlock = 1 << 16;

uint64_t read_little_endian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void put_little_endian(uint64_t value, int count, unsigned char* bytes) {
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string reason(int error) { return error != 0 ? std::strerror(error) : "it ends early"; }

// Reads the archive's bytes at their offsets, so that it never reads past
// them into the trailer and never depends on a file position.
struct PayloadReader {
  const ByteSource* file;
  uint64_t position;
  uint64_t end;
  char buffer[kBlock];
};

la_ssize_t read_payload(struct archive* reader, void* data, const void** block) {
  PayloadReader* payload = static_cast<PayloadReader*>(data);
  const uint64_t left = payload->end - payload->position;
  const size_t wanted = left < sizeof payload->buffer ? left : sizeof payload->buffer;
  if (!payload->file->read(payload->position, payload->buffer, wanted)) {
    archive_set_error(reader, errno, "cannot read the archive");
    return -1;
  }
  payload->position += wanted;
  *block = payload->buffer;
  return static_cast<la_ssize_t>(wanted);
}

int close_payload(struct archive*, void* data) {
  delete static_cast<PayloadReader*>(data);
  return ARCHIVE_OK;
}

// A DOS program of one segment: our stub lies within the first 64 KiB.
constexpr uint64_t kLargestDosStub = 1 << 16;
constexpr size_t kZipEndRecord = 22;

uint32_t little_endian_bytes(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

Trailer find_payload(const ByteSource& file, Payload* payload) {
  const uint64_t size = file.size();
  unsigned char trailer[kTrailerSize];
  if (size >= kTrailerSize && file.read(size - kTrailerSize, trailer, kTrailerSize) &&
      std::memcmp(trailer, kMagic, sizeof kMagic) == 0) {
    const uint64_t end = size - kTrailerSize;
    const uint64_t begin = read_little_endian(trailer + 8, 8);
    if (begin > end || end - begin != read_little_endian(trailer + 16, 8)) return Trailer::kMissing;
    *payload = Payload{begin, end, static_cast<uint32_t>(read_little_endian(trailer + 24, 4))};
    return Trailer::kFound;
  }
  if (size >= kTrailerWithoutChecksumSize &&
      file.read(size - kTrailerWithoutChecksumSize, trailer, kTrailerWithoutChecksumSize) &&
      std::memcmp(trailer, kMagicWithoutChecksum, sizeof kMagicWithoutChecksum) == 0) {
    return Trailer::kWithoutChecksum;
  }
  return Trailer::kMissing;
}

std::string make_trailer(const Payload& payload) {
  unsigned char trailer[kTrailerSize];
  std::memcpy(trailer, kMagic, sizeof kMagic);
  put_little_endian(payload.begin, 8, trailer + 8);
  put_little_endian(payload.end - payload.begin, 8, trailer + 16);
  put_little_endian(payload.checksum, 4, trailer + 24);
  return std::string(reinterpret_cast<const char*>(trailer), kTrailerSize);
}

bool verify_payload(const ByteSource& file, const Payload& payload, std::string* error) {
  static char buffer[kBlock];
  uint32_t checksum = 0;
  for (uint64_t at = payload.begin; at < payload.end;) {
    const size_t wanted = payload.end - at < kBlock ? payload.end - at : kBlock;
    errno = 0;
    if (!file.read(at, buffer, wanted)) {
      *error = "cannot read the archive: " + reason(errno);
      return false;
    }
    checksum = crc32_update(checksum, buffer, wanted);
    at += wanted;
  }
  if (checksum != payload.checksum) {
    *error = "checksum mismatch";
    return false;
  }
  return true;
}

int open_payload(struct archive* reader, const ByteSource& file, const Payload& payload) {
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  PayloadReader* data = new PayloadReader{&file, payload.begin, payload.end, {}};
  return archive_read_open(reader, data, nullptr, read_payload, close_payload);
}

bool read_zip_directory(const ByteSource& file, std::vector<unsigned char>* record,
                        std::vector<unsigned char>* directory) {
  const uint64_t size = file.size();
  record->resize(kZipEndRecord);
  if (size < kZipEndRecord || !file.read(size - kZipEndRecord, record->data(), kZipEndRecord) ||
      std::memcmp(record->data(), "PK\x05\x06", 4) != 0 || little_endian_bytes(&(*record)[20], 2) != 0) {
    return false;
  }
  const uint32_t length = little_endian_bytes(&(*record)[12], 4);
  if (length > size - kZipEndRecord) return false;
  directory->resize(length);
  return file.read(size - kZipEndRecord - length, directory->data(), length);
}

bool is_zip_program(const ByteSource& file) {
  const uint64_t size = file.size();
  std::string head(size < kLargestDosStub ? size : kLargestDosStub, '\0');
  std::vector<unsigned char> record;
  std::vector<unsigned char> directory;
  return file.read(0, &head[0], head.size()) && head.compare(0, 2, "MZ") == 0 &&
         head.find(kSfxHelp) != std::string::npos && read_zip_directory(file, &record, &directory);
}
