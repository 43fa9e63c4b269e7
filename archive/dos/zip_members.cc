/*
 * Reads a ZIP archive backwards from its end: open() finds the end record, refuses ZIP64 and
 * multi-disk archives, and works out where the central directory begins and where the archive's
 * offsets count from (base_). Each next() then reads one central header at next_, moves next_ and
 * left_ past it, and checks that member's local header against it. open() must come first and
 * succeed, and next() is called only while members are left.
 */
#include "archive/dos/zip_members.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;           // "PK\5\6"
constexpr uint32_t kCentralSignature = 0x02014b50;       // "PK\1\2"
constexpr uint32_t kLocalSignature = 0x04034b50;         // "PK\3\4"
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;  // "PK\6\7"
constexpr uint16_t kZip64LocatorSize = 20;
constexpr uint16_t kEndRecordSize = 22;
constexpr uint16_t kCentralHeaderSize = 46;
constexpr uint16_t kLocalHeaderSize = 30;
// A comment's length is a 16-bit field, so the end record starts at most this many bytes before
// the last place it could start.
constexpr uint32_t kLongestComment = 0xffff;
// ZIP64 sets the fields whose values it holds elsewhere to all ones.
constexpr uint16_t kZip64Short = 0xffff;
constexpr uint32_t kZip64Long = 0xffffffff;
constexpr uint16_t kEncryptedFlag = 1;

uint16_t little_endian_16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t little_endian_32(const uint8_t* bytes) {
  return little_endian_16(bytes) | static_cast<uint32_t>(little_endian_16(bytes + 2)) << 16;
}

}  // namespace

const char* zip_error_text(ZipError error) {
  switch (error) {
    case ZipError::kNone:
      return "no error";
    case ZipError::kUnreadable:
      return "cannot read the archive";
    case ZipError::kNoEndRecord:
      return "no ZIP archive, or one cut short";
    case ZipError::kMultiDisk:
      return "an archive of several disks";
    case ZipError::kZip64:
      return "a ZIP64 archive";
    case ZipError::kBadDirectory:
      return "the central directory is damaged";
    case ZipError::kEncrypted:
      return "a member is encrypted";
    case ZipError::kUnsupportedMethod:
      return "a member's method is not supported";
    case ZipError::kNameTooLong:
      return "a member's name is too long";
    case ZipError::kNameWithNul:
      return "a member's name holds a NUL";
    case ZipError::kBadLocalHeader:
      return "a local header is damaged";
    case ZipError::kDataOutside:
      return "a member's data overlaps the directory";
  }
  // Reached only for a value outside the enum.
  return "";
}

ZipError ZipReader::open() {
  uint32_t at;
  uint8_t record[kEndRecordSize];
  ZipError error = find_end_record(&at, record);
  if (error != ZipError::kNone) return error;
  const uint16_t disk = little_endian_16(record + 4);
  const uint16_t directory_disk = little_endian_16(record + 6);
  const uint16_t here = little_endian_16(record + 8);
  const uint16_t members = little_endian_16(record + 10);
  const uint32_t size = little_endian_32(record + 12);
  const uint32_t offset = little_endian_32(record + 16);
  // Any field at all ones means a ZIP64 record holds the real value, which is refused rather than
  // read.
  if (disk == kZip64Short || directory_disk == kZip64Short || here == kZip64Short ||
      members == kZip64Short || size == kZip64Long || offset == kZip64Long) {
    return ZipError::kZip64;
  }
  // ZIP64's records lie between the central directory and the end record,
  // its locator last.
  uint8_t locator[4];
  // Only the locator's 4-byte signature is read, and only when there are 20 bytes before the end
  // record for a locator to fit in.
  if (at >= kZip64LocatorSize) {
    if (!source_->read_at(at - kZip64LocatorSize, locator, sizeof locator)) {
      return ZipError::kUnreadable;
    }
    if (little_endian_32(locator) == kZip64LocatorSignature) return ZipError::kZip64;
  }
  // A single-disk archive has all its records on disk 0, and the count on this disk equals the
  // total.
  if (disk != 0 || directory_disk != 0 || here != members) return ZipError::kMultiDisk;
  // The directory must fit before the end record, and its stated offset may not exceed where it
  // really lies. For example, with at = 1000, size = 200 and offset = 300, the directory begins at
  // 800 and base_ is 500: the archive starts 500 bytes into the source, after the program.
  if (size > at || offset > at - size) return ZipError::kBadDirectory;
  directory_ = at - size;
  directory_end_ = at;
  base_ = directory_ - offset;
  next_ = directory_;
  left_ = members;
  return ZipError::kNone;
}

// The end record is the archive's last but for its comment, whose length
// it gives: the signature nearest the end whose record and comment reach
// exactly the end. A comment may hold the signature too. Each place is
// read on its own, back from the end: slow over a long comment, which the
// DOS extractor's archives do not have, and far smaller than a search in
// blocks.
ZipError ZipReader::find_end_record(uint32_t* at, uint8_t* record) {
  if (end_ < kEndRecordSize) return ZipError::kNoEndRecord;
  const uint32_t last = end_ - kEndRecordSize;
  const uint32_t lowest = last > kLongestComment ? last - kLongestComment : 0;
  // The test runs before the decrement, so the loop reaches lowest itself without wrapping below
  // zero. With end_ = 22, last and lowest are 0, and only offset 0 is read.
  for (uint32_t from = last + 1; from-- > lowest;) {
    if (!source_->read_at(from, record, kEndRecordSize)) return ZipError::kUnreadable;
    if (little_endian_32(record) == kEndSignature &&
        little_endian_16(record + 20) == last - from) {
      *at = from;
      return ZipError::kNone;
    }
  }
  return ZipError::kNoEndRecord;
}

ZipError ZipReader::next(ZipMember* member) {
  uint32_t local_header;
  const ZipError error = read_central_header(member, &local_header);
  return error != ZipError::kNone ? error : check_local_header(local_header, member);
}

ZipError ZipReader::read_central_header(ZipMember* member, uint32_t* local_header) {
  uint8_t header[kCentralHeaderSize];
  // next_ never passes directory_end_, so this difference cannot wrap.
  if (directory_end_ - next_ < kCentralHeaderSize) return ZipError::kBadDirectory;
  if (!source_->read_at(next_, header, kCentralHeaderSize)) return ZipError::kUnreadable;
  const uint16_t name_length = little_endian_16(header + 28);
  // The three 16-bit lengths (name, extra field, comment) are summed in 32 bits, so the total
  // cannot overflow.
  const uint32_t length = kCentralHeaderSize + static_cast<uint32_t>(name_length) +
                          little_endian_16(header + 30) + little_endian_16(header + 32);
  if (little_endian_32(header) != kCentralSignature || length > directory_end_ - next_) {
    return ZipError::kBadDirectory;
  }
  const uint32_t name_at = next_ + kCentralHeaderSize;
  // The position and count advance before the member's fields are judged, so an error below still
  // leaves next_ past this header.
  next_ += length;
  --left_;
  const uint16_t flags = little_endian_16(header + 8);
  member->method = little_endian_16(header + 10);
  member->time = little_endian_16(header + 12);
  member->date = little_endian_16(header + 14);
  member->crc32 = little_endian_32(header + 16);
  member->compressed_size = little_endian_32(header + 20);
  member->size = little_endian_32(header + 24);
  const uint16_t disk = little_endian_16(header + 34);
  // Byte 5 is the high byte of "version made by", and offset 38 holds the external attributes.
  member->special = zip_member_is_special(header[5], little_endian_32(header + 38));
  *local_header = little_endian_32(header + 42);
  if (member->compressed_size == kZip64Long || member->size == kZip64Long ||
      *local_header == kZip64Long || disk == kZip64Short) {
    return ZipError::kZip64;
  }
  if (disk != 0) return ZipError::kMultiDisk;
  if ((flags & kEncryptedFlag) != 0) return ZipError::kEncrypted;
  if (member->method != kZipStored && member->method != kZipDeflated) {
    return ZipError::kUnsupportedMethod;
  }
  // Stored data is copied as it is, so its two sizes must agree.
  if (member->method == kZipStored && member->compressed_size != member->size) {
    return ZipError::kBadDirectory;
  }
  // The name buffer holds kMaxZipName bytes plus the NUL that follows.
  if (name_length > kMaxZipName) return ZipError::kNameTooLong;
  if (!source_->read_at(name_at, member->name, name_length)) return ZipError::kUnreadable;
  member->name[name_length] = '\0';
  for (uint16_t i = 0; i < name_length; ++i) {
    // A NUL inside the name would end the C string early, so the name could not be checked and
    // would not be written as stored.
    if (member->name[i] == '\0') return ZipError::kNameWithNul;
  }
  const char last = name_length > 0 ? member->name[name_length - 1] : '\0';
  member->folder = last == '/' || last == '\\';
  return ZipError::kNone;
}

// The local header lies before the central directory and repeats the
// member's name; its own extra field, whose length may differ from the
// central one's, lies between it and the data.
ZipError ZipReader::check_local_header(uint32_t local_header, ZipMember* member) {
  // Local headers lie between base_ and the directory, at offsets counted from base_.
  const uint32_t room = directory_ - base_;
  if (local_header > room || room - local_header < kLocalHeaderSize) {
    return ZipError::kBadLocalHeader;
  }
  const uint32_t at = base_ + local_header;
  uint8_t header[kLocalHeaderSize];
  if (!source_->read_at(at, header, kLocalHeaderSize)) return ZipError::kUnreadable;
  uint16_t name_length = 0;
  while (member->name[name_length] != '\0') ++name_length;
  if (little_endian_32(header) != kLocalSignature || little_endian_16(header + 26) != name_length) {
    return ZipError::kBadLocalHeader;
  }
  const uint32_t after_header = static_cast<uint32_t>(name_length) + little_endian_16(header + 28);
  // The name and the local extra field must both fit before the central directory.
  if (after_header > directory_ - at - kLocalHeaderSize) return ZipError::kDataOutside;
  member->data = at + kLocalHeaderSize + after_header;
  // A member's data must end at or before the start of the directory.
  if (member->compressed_size > directory_ - member->data) return ZipError::kDataOutside;
  // No room is needed for a NUL: name_length is at most kMaxZipName, and the bytes are compared
  // one by one.
  char name[kMaxZipName];
  if (!source_->read_at(at + kLocalHeaderSize, name, name_length)) return ZipError::kUnreadable;
  for (uint16_t i = 0; i < name_length; ++i) {
    if (name[i] != member->name[i]) return ZipError::kBadLocalHeader;
  }
  return ZipError::kNone;
}
