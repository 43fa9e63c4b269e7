// The members of a ZIP archive, read from its central directory without any
// library, for the DOS extractor: its archives are a standard ZIP after the
// extractor's program, members stored or deflated. Plain C++ over a
// random-access source and fixed buffers, without the string library, so
// that the same code runs in a small DOS program and in host tests.
//
// Offsets in the archive may count from the start of the file, as an
// archive appended to a program has them once adjusted ("zip -A"), or from
// the archive's own start, as in any ZIP appended unchanged: the end
// record tells which, as it lies right after the central directory, and
// the difference between where it is and where its offsets put it is
// where the archive starts.
#ifndef ARCHIVE_DOS_ZIP_MEMBERS_H_
#define ARCHIVE_DOS_ZIP_MEMBERS_H_

#include <stdint.h>

// Where the archive's bytes come from.
class ZipSource {
 public:
  // Reads exactly `size` bytes at `offset`; false when they cannot all be
  // read.
  virtual bool read_at(uint32_t offset, void* buffer, uint16_t size) = 0;

 protected:
  ~ZipSource() = default;
};

// Why an archive or one of its members cannot be read.
enum class ZipError : uint8_t {
  kNone,
  kUnreadable,         // the source failed
  kNoEndRecord,        // no end of central directory record: no ZIP, or one cut short
  kMultiDisk,          // an archive of several disks
  kZip64,              // ZIP64 records or fields, for archives beyond what DOS holds
  kBadDirectory,       // the central directory lies outside the archive, or is damaged
  kEncrypted,          // an encrypted member
  kUnsupportedMethod,  // a method other than stored and deflated
  kNameTooLong,        // a name longer than kMaxZipName
  kNameWithNul,        // a name holding a NUL, which would hide its end
  kBadLocalHeader,     // a local header missing, or disagreeing with the central one
  kDataOutside,        // data that runs into the central directory or past it
};

// The error in words ("a member is encrypted"), for messages.
const char* zip_error_text(ZipError error);

// The longest member name read; a longer one is refused. DOS paths are
// far shorter.
constexpr int kMaxZipName = 127;

// The compression methods read.
constexpr uint16_t kZipStored = 0;
constexpr uint16_t kZipDeflated = 8;

// Whether a central header calls its member neither a file nor a folder (a
// link, a device, a FIFO or a socket), from the platform its maker ran on
// (the high byte of "version made by") and its external attributes: a
// maker on Unix (3) keeps the file's mode in their high half. Inline, so
// that the DOS extractor carries no call.
inline bool zip_member_is_special(uint8_t made_on, uint32_t attributes) {
  const uint32_t type = (attributes >> 16) & 0170000;
  return made_on == 3 && type != 0 && type != 0100000 && type != 0040000;
}

// One member as its central header describes it, its local header checked.
struct ZipMember {
  uint32_t data;             // the offset of its data in the source
  uint32_t compressed_size;  // the length of its data; the size for a stored member
  uint32_t size;             // its length once inflated
  uint32_t crc32;            // of the inflated bytes
  uint16_t method;           // kZipStored or kZipDeflated
  uint16_t date;             // DOS's, as INT 21h 5701h takes them
  uint16_t time;
  bool folder;                 // its name ends in a slash, or a backslash
  bool special;  // neither file nor folder (zip_member_is_special)
  char name[kMaxZipName + 1];  // as stored, NUL-terminated
};

// The ZIP archive that ends at `end` in a source, one member after another.
class ZipReader {
 public:
  ZipReader(ZipSource* source, uint32_t end) : source_(source), end_(end) {}

  // Finds the end record, searching back over a comment of up to 64 KiB,
  // and the central directory before it. Call first, and read members only
  // when it gives kNone.
  ZipError open();

  // Whether every member has been read.
  bool done() const { return left_ == 0; }

  // Describes the next member of the central directory, its name's length,
  // flags, method and sizes checked, and its local header found where the
  // central one puts it, with the same name. Only while !done(); after an
  // error, the reader must not be used further.
  ZipError next(ZipMember* member);

 private:
  ZipError find_end_record(uint32_t* at, uint8_t* record);
  ZipError read_central_header(ZipMember* member, uint32_t* local_header);
  ZipError check_local_header(uint32_t local_header, ZipMember* member);

  ZipSource* source_;
  uint32_t end_;
  uint32_t base_ = 0;           // where the archive's offsets count from
  uint32_t directory_ = 0;      // where the central directory begins
  uint32_t directory_end_ = 0;  // and ends: where the end record begins
  uint32_t next_ = 0;           // where the next central header lies
  uint16_t left_ = 0;           // the central headers not yet read
};

#endif  // ARCHIVE_DOS_ZIP_MEMBERS_H_
