#include "archive/sfx.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'D', 'O', 'S', 'S', 'F', 'X', '0', '1'};
constexpr size_t kTrailerSize = sizeof kMagic + 8;

// Reads the archive's bytes with pread, so that it never reads past them
// into the trailer and never depends on the file position.
struct PayloadReader {
  int fd;
  uint64_t position;
  uint64_t end;
  char buffer[1 << 16];
};

la_ssize_t read_payload(struct archive* reader, void* data, const void** block) {
  PayloadReader* payload = static_cast<PayloadReader*>(data);
  const uint64_t left = payload->end - payload->position;
  const size_t wanted = left < sizeof payload->buffer ? left : sizeof payload->buffer;
  ssize_t got;
  do {
    got = pread(payload->fd, payload->buffer, wanted, static_cast<off_t>(payload->position));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    archive_set_error(reader, errno, "cannot read the archive");
    return -1;
  }
  payload->position += static_cast<uint64_t>(got);
  *block = payload->buffer;
  return got;
}

int close_payload(struct archive*, void* data) {
  delete static_cast<PayloadReader*>(data);
  return ARCHIVE_OK;
}

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

bool copy_file_to(const std::string& from, int out) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  ssize_t got;
  bool ok = true;
  while (ok && (got = read(in, buffer, sizeof buffer)) != 0) {
    ok = got > 0 && write(out, buffer, static_cast<size_t>(got)) == got;
  }
  close(in);
  return ok;
}

}  // namespace

bool find_payload(int fd, Payload* payload) {
  struct stat info;
  unsigned char trailer[kTrailerSize];
  if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < kTrailerSize) return false;
  const uint64_t end = static_cast<uint64_t>(info.st_size) - kTrailerSize;
  if (pread(fd, trailer, kTrailerSize, static_cast<off_t>(end)) !=
          static_cast<ssize_t>(kTrailerSize) ||
      std::memcmp(trailer, kMagic, sizeof kMagic) != 0) {
    return false;
  }
  uint64_t begin = 0;
  for (int i = 7; i >= 0; --i) begin = (begin << 8) | trailer[sizeof kMagic + i];
  if (begin > end) return false;
  *payload = Payload{begin, end};
  return true;
}

int open_payload(struct archive* reader, int fd, const Payload& payload) {
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  PayloadReader* data = new PayloadReader{fd, payload.begin, payload.end, {}};
  return archive_read_open(reader, data, nullptr, read_payload, close_payload);
}

bool write_self_extractor(const std::string& stub, const std::string& out,
                          const std::function<bool(struct archive*)>& add_members,
                          std::string* error) {
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) {
    *error = out + ": " + strerror(errno);
    return false;
  }
  bool ok = copy_file_to(stub, fd);
  if (!ok) *error = "cannot copy the stub " + stub;
  const off_t begin = lseek(fd, 0, SEEK_END);

  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // Without padding, the archive ends where its data does.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (ok && archive_write_open_fd(writer, fd) != ARCHIVE_OK) {
    *error = error_of(writer);
    ok = false;
  }
  if (ok && !add_members(writer)) {
    *error = error_of(writer);
    ok = false;
  }
  if (archive_write_close(writer) != ARCHIVE_OK && ok) {
    *error = error_of(writer);
    ok = false;
  }
  archive_write_free(writer);

  unsigned char trailer[kTrailerSize];
  std::memcpy(trailer, kMagic, sizeof kMagic);
  for (int i = 0; i < 8; ++i) trailer[sizeof kMagic + i] = static_cast<unsigned char>(begin >> (8 * i));
  if (ok && (lseek(fd, 0, SEEK_END) < 0 ||
             write(fd, trailer, kTrailerSize) != static_cast<ssize_t>(kTrailerSize))) {
    *error = out + ": " + strerror(errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    *error = out + ": " + strerror(errno);
    ok = false;
  }
  if (!ok) unlink(out.c_str());
  return ok;
}
