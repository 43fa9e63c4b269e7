// ZIP archives appended to DOS programs (PKZIP's and others' self-extractors).
#include <archive.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/dos/zip_members.h"
#include "command/host/dos_program.h"

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kLongestComment = 0xFFFF;
constexpr size_t kCentralHeaderSize = 46;
// A central directory larger than this is no DOS archive's.
constexpr uint32_t kLargestDirectory = 64u << 20;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncrypted = 1;
constexpr uint16_t kUtf8Name = 1 << 11;
constexpr size_t kBlockSize = 1 << 16;

uint32_t little_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

bool read_at(const ByteSource& file, std::vector<unsigned char>* bytes, uint64_t offset) {
  return file.read(offset, bytes->data(), bytes->size());
}

// Finds the end record, last in the file but for its comment; sets its
// offset.
bool find_end_record(const ByteSource& file, uint64_t size, uint64_t* offset,
                     std::vector<unsigned char>* record) {
  if (size < kEndRecordSize) return false;
  const uint64_t span = size < kEndRecordSize + kLongestComment ? size : kEndRecordSize + kLongestComment;
  std::vector<unsigned char> tail(span);
  if (!read_at(file, &tail, size - span)) return false;
  for (size_t at = span - kEndRecordSize + 1; at-- > 0;) {
    const unsigned char* candidate = tail.data() + at;
    if (std::memcmp(candidate, "PK\x05\x06", 4) != 0) continue;
    if (at + kEndRecordSize + little_endian(candidate + 20, 2) > span) continue;
    *offset = size - span + at;
    record->assign(candidate, candidate + kEndRecordSize);
    return true;
  }
  return false;
}

// A member as its central header describes it.
struct CentralEntry {
  uint16_t method;
  uint16_t flags;
  bool special;  // neither file nor folder (zip_member_is_special)
  std::string name;  // as stored
};

// Every member's central header, from the central directory, which lies
// just before the end record whatever program stands in front of the
// archive.
bool read_central_directory(const ByteSource& file, std::vector<CentralEntry>* entries) {
  uint64_t end_offset;
  std::vector<unsigned char> record;
  if (!find_end_record(file, file.size(), &end_offset, &record)) return false;
  const uint32_t members = little_endian(&record[10], 2);
  const uint32_t directory_size = little_endian(&record[12], 4);
  if (directory_size > end_offset || directory_size > kLargestDirectory) return false;
  std::vector<unsigned char> directory(directory_size);
  if (!read_at(file, &directory, end_offset - directory_size)) return false;
  size_t at = 0;
  for (uint32_t i = 0; i < members; ++i) {
    if (directory_size - at < kCentralHeaderSize ||
        std::memcmp(&directory[at], "PK\x01\x02", 4) != 0) {
      return false;
    }
    const unsigned char* header = &directory[at];
    const size_t name_length = little_endian(header + 28, 2);
    const size_t length = kCentralHeaderSize + name_length + little_endian(header + 30, 2) +
                          little_endian(header + 32, 2);
    if (length > directory_size - at) return false;
    entries->push_back({static_cast<uint16_t>(little_endian(header + 10, 2)),
                        static_cast<uint16_t>(little_endian(header + 8, 2)),
                        zip_member_is_special(header[5], little_endian(header + 38, 4)),
                        std::string(reinterpret_cast<const char*>(header) + kCentralHeaderSize, name_length)});
    at += length;
  }
  return true;
}

// Makes the thread's character set UTF-8 while it lives, so that the
// archive library turns code page 437 names into UTF-8 ones (in the C
// locale it refuses every byte above 127).
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (utf8_ != nullptr) previous_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (utf8_ == nullptr) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = nullptr;
};

// Names the C library's default time zone in TZ while it lives, when TZ is
// unset. The archive library turns each member's DOS time into a time with
// mktime, twice a member in each of extraction's passes, and without
// TZ the C library looks at /etc/localtime again at every call; with TZ
// naming it, at the first. The zone is the same either way: the GNU C
// library's default is ":/etc/localtime".
class TimeZoneReadOnce {
 public:
  TimeZoneReadOnce() : named_(getenv("TZ") == nullptr && setenv("TZ", ":/etc/localtime", 0) == 0) {}
  ~TimeZoneReadOnce() {
    if (named_) unsetenv("TZ");
  }
  TimeZoneReadOnce(const TimeZoneReadOnce&) = delete;
  TimeZoneReadOnce& operator=(const TimeZoneReadOnce&) = delete;

 private:
  bool named_;
};

// Where the archive library reads the file: at any offset, so that its
// seekable reader finds the archive from its end.
struct Cursor {
  const ByteSource* file;
  uint64_t position;
  std::vector<char> buffer;
};

la_ssize_t read_callback(struct archive* reader, void* data, const void** out) {
  Cursor* cursor = static_cast<Cursor*>(data);
  const size_t count = static_cast<size_t>(
      std::min<uint64_t>(kBlockSize, cursor->file->size() - cursor->position));
  cursor->buffer.resize(count);
  if (!cursor->file->read(cursor->position, cursor->buffer.data(), count)) {
    archive_set_error(reader, errno, "cannot read the archive");
    return ARCHIVE_FATAL;
  }
  cursor->position += count;
  *out = cursor->buffer.data();
  return static_cast<la_ssize_t>(count);
}

la_int64_t seek_callback(struct archive*, void* data, la_int64_t offset, int whence) {
  Cursor* cursor = static_cast<Cursor*>(data);
  const int64_t size = static_cast<int64_t>(cursor->file->size());
  const int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(cursor->position)
                                            : size;
  if (offset < -base || offset > size - base) return ARCHIVE_FATAL;
  cursor->position = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(cursor->position);
}

la_int64_t skip_callback(struct archive*, void* data, la_int64_t request) {
  Cursor* cursor = static_cast<Cursor*>(data);
  const uint64_t left = cursor->file->size() - cursor->position;
  const uint64_t skipped = request > 0 ? std::min<uint64_t>(left, static_cast<uint64_t>(request)) : 0;
  cursor->position += skipped;
  return static_cast<la_int64_t>(skipped);
}

int close_callback(struct archive*, void* data) {
  delete static_cast<Cursor*>(data);
  return ARCHIVE_OK;
}

// Opens `file` for `reader` through the callbacks.
int open_source(struct archive* reader, const ByteSource& file) {
  Cursor* cursor = new Cursor{&file, 0, {}};
  if (archive_read_set_read_callback(reader, read_callback) != ARCHIVE_OK ||
      archive_read_set_seek_callback(reader, seek_callback) != ARCHIVE_OK ||
      archive_read_set_skip_callback(reader, skip_callback) != ARCHIVE_OK ||
      archive_read_set_close_callback(reader, close_callback) != ARCHIVE_OK ||
      archive_read_set_callback_data(reader, cursor) != ARCHIVE_OK) {
    delete cursor;
    return ARCHIVE_FATAL;
  }
  return archive_read_open1(reader);
}

}  // namespace

bool has_readable_zip(const ByteSource& file) {
  std::vector<CentralEntry> entries;
  if (!read_central_directory(file, &entries)) return false;
  for (const CentralEntry& entry : entries) {
    if ((entry.method != kStored && entry.method != kDeflated) || (entry.flags & kEncrypted) != 0) {
      return false;
    }
  }
  return true;
}

namespace {

// Opens the ZIP archive appended to the program `file`, which must outlive
// the reading. Only the seekable reader finds the archive behind the
// program: it starts from the end record and corrects the offsets for the
// program.
MemberReaderSource zip_members(const ByteSource& file) {
  return [&file](std::string* reason) -> std::unique_ptr<MemberReader> {
    struct archive* reader = archive_read_new();
    archive_read_support_format_zip_seekable(reader);
    if (archive_read_set_options(reader, "hdrcharset=CP437") != ARCHIVE_OK ||
        open_source(reader, file) != ARCHIVE_OK) {
      const char* text = archive_error_string(reader);
      *reason = text != nullptr ? text : "unknown error";
      archive_read_free(reader);
      return nullptr;
    }
    return read_members(reader);
  };
}

// Refuses the archive for its first member that the central directory
// calls neither a file nor a folder, as the DOS stub does: the archive
// library hands a FIFO's member on as a file (Info-ZIP stores what came
// through a pipe so), where the DOS stub refuses it. kDone when there is
// none, or when the central directory cannot be read, which the archive
// library then finds.
ExtractionResult refuse_special_members(const ByteSource& file) {
  std::vector<CentralEntry> entries;
  if (!read_central_directory(file, &entries)) return {};
  for (const CentralEntry& entry : entries) {
    if (!entry.special) continue;
    const std::string name = (entry.flags & kUtf8Name) != 0 ? entry.name : from_code_page_437(entry.name);
    return {ExtractionOutcome::kNotFileOrFolder, name, "", 0};
  }
  return {};
}

}  // namespace

ExtractionResult extract_zip(const ByteSource& file, const Extraction& extraction) {
  const ExtractionResult refused = refuse_special_members(file);
  if (!refused.extracted()) return refused;
  Utf8Names names;
  TimeZoneReadOnce time_zone;
  // A ZIP carries no checksum of its whole: each member's CRC-32 is
  // checked as it is written to its temporary file, and none is put in
  // place before all have arrived, so a damaged member leaves nothing.
  return extract_members(zip_members(file), extraction);
}

ExtractionResult survey_zip(const ByteSource& file, const Extraction& extraction, Survey survey,
                            const std::function<void(const MemberSummary&)>& on_member) {
  if (survey == Survey::kTest) {
    const ExtractionResult refused = refuse_special_members(file);
    if (!refused.extracted()) return refused;
  }
  Utf8Names names;
  TimeZoneReadOnce time_zone;
  return survey_members(zip_members(file), extraction, survey, on_member);
}
