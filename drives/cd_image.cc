// The CD image reader: the volume descriptors, then the folders from the
// root, sector by sector.
#include "drives/cd_image.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "rules/path_names.h"

namespace {

constexpr uint32_t kDataBytes = 2048;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kMode1Header = 16;
// In a raw sector, the 2048 data bytes start after this header in Mode 2 and after kMode1Header in
// Mode 1.
constexpr uint32_t kMode2Header = 24;  // sync, address, mode and the subheader
constexpr uint64_t kFirstDescriptor = 16;  // sector
constexpr int kMaxDescriptors = 64;
constexpr uint8_t kPrimary = 1;
constexpr uint8_t kTerminator = 255;
// record[32] holds the name's length, and the name starts at this offset.
constexpr size_t kRecordBytes = 33;  // a folder entry before its name
constexpr uint8_t kIsFolder = 0x02;
constexpr uint8_t kAssociated = 0x04;
constexpr uint8_t kMoreExtents = 0x80;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxFolderEntries = 65536;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

// The data sectors of a CD image, one after another.
class DataSectors : public ByteSource {
 public:
  DataSectors(const ByteSource& image, const CdLayout& layout) : image_(image), layout_(layout) {}
  // Only whole raw sectors count, so a partial trailing sector is dropped: an image of 10 * 2352 +
  // 100 bytes gives 10 * 2048 = 20480 bytes.
  uint64_t size() const override { return image_.size() / layout_.sector_bytes * kDataBytes; }
  bool read(uint64_t offset, void* out, size_t count) const override {
    if (offset > size() || count > size() - offset) {
      errno = EIO;
      return false;
    }
    // In a plain image, data offsets are image offsets.
    if (layout_.sector_bytes == kDataBytes) return image_.read(offset, out, count);
    char* to = static_cast<char*>(out);
    // Each piece stays inside one data sector. For Mode 1, offset 2040 and count 20 read 8 bytes
    // at image offset 16 + 2040 = 2056, then 12 bytes at 2352 + 16 = 2368.
    while (count > 0) {
      const uint64_t sector = offset / kDataBytes;
      const uint32_t within = static_cast<uint32_t>(offset % kDataBytes);
      const size_t piece = std::min<size_t>(count, kDataBytes - within);
      if (!image_.read(sector * layout_.sector_bytes + layout_.header_bytes + within, to, piece)) {
        return false;
      }
      to += piece;
      offset += piece;
      count -= piece;
    }
    return true;
  }
  // A plain image's sectors are its bytes: copied in the kernel.
  bool copy_to(int fd, uint64_t offset, uint64_t count) const override {
    // A raw image's data is not contiguous in the image, so the kernel copy is used only for plain
    // images.
    if (layout_.sector_bytes != kDataBytes) return ByteSource::copy_to(fd, offset, count);
    if (offset > size() || count > size() - offset) {
      errno = EIO;
      return false;
    }
    return image_.copy_to(fd, offset, count);
  }

 private:
  const ByteSource& image_;
  CdLayout layout_;
};

// "DIR/FILE" becomes "\DIR\FILE"; the root, an empty path, becomes "\".
std::string dos_path(const std::string& path) {
  std::string dos = "\\" + path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// A file's name as DOS shows it: without the version suffix (";1") and
// without a trailing dot.
std::string file_name(std::string name) {
  // Only a suffix of digits after the last ';' is dropped: "README.TXT;1" becomes "README.TXT" and
  // "FOO;" becomes "FOO", while "A;B" stays as it is.
  const size_t version = name.rfind(';');
  if (version != std::string::npos &&
      name.find_first_not_of("0123456789", version + 1) == std::string::npos) {
    name.erase(version);
  }
  // A file without an extension, recorded as "NAME.", comes out as "NAME".
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// The recording time of an entry (seven bytes from offset 18); -1 when it
// holds none.
time_t record_time(const uint8_t* record) {
  const uint8_t* t = record + 18;
  // t[0] counts years from 1900, as tm_year does. The day is checked only against 1 to 31, so
  // timegm normalizes a date such as 31 April to 1 May.
  if (t[1] < 1 || t[1] > 12 || t[2] < 1 || t[2] > 31 || t[3] > 23 || t[4] > 59 || t[5] > 59) {
    return -1;
  }
  struct tm when = {};
  when.tm_year = t[0];
  when.tm_mon = t[1] - 1;
  when.tm_mday = t[2];
  when.tm_hour = t[3];
  when.tm_min = t[4];
  when.tm_sec = t[5];
  // The offset is a signed count of quarter hours: 4 (one hour east of GMT) subtracts 3600 seconds
  // to give UTC.
  const int quarters = static_cast<int8_t>(t[6]);  // from GMT
  return timegm(&when) - quarters * 15 * 60;
}

// Byte ranges of the image that entries have taken, each with the path of
// the first that took it.
class Ranges {
 public:
  // Takes [start, start + size); false when it overlaps one taken, with
  // `other` set to its path and `same` telling whether it is the same range.
  bool take(uint64_t start, uint64_t size, const std::string& path, std::string* other,
            bool* same) {
    // Taken ranges never overlap one another, so only the first range starting at or after `start`
    // and the one just before it can overlap. With [100, 200) taken, take(150, 10) finds no later
    // range, but the earlier one ends at 200 > 150, so it fails.
    auto next = ranges_.lower_bound(start);
    *same = next != ranges_.end() && next->first == start && next->second.first == size;
    if (next != ranges_.end() && next->first < start + size) {
      *other = next->second.second;
      return false;
    }
    if (next != ranges_.begin()) {
      const auto before = std::prev(next);
      if (before->first + before->second.first > start) {
        *other = before->second.second;
        return false;
      }
    }
    // Keyed by start; the path kept is that of the first entry to take the range.
    ranges_.emplace(start, std::make_pair(size, path));
    return true;
  }

 private:
  std::map<uint64_t, std::pair<uint64_t, std::string>> ranges_;
};

struct Reader {
  const ByteSource* sectors;
  DiskVisitor* visitor;
  std::string* error;
  // Folder ranges are checked only against folders, and file ranges only against files.
  Ranges folders;
  Ranges files;

  // Always returns false, so callers can write `return fail(...)`.
  bool fail(const std::string& why) {
    *error = why;
    return false;
  }
  bool visitor_stopped() { return fail(visitor->error); }

  // The folder `path` (empty: the root) of `size` bytes at `offset`.
  bool read_folder(uint64_t offset, uint64_t size, const std::string& path, int depth);
  // One entry of the folder `path`: a folder or a file.
  bool read_entry(const uint8_t* record, const std::string& path, int depth);
  bool read_file(const uint8_t* record, uint64_t offset, uint64_t size, const std::string& path);
};

bool Reader::read_folder(uint64_t offset, uint64_t size, const std::string& path, int depth) {
  const std::string named = "the folder " + dos_path(path);
  // Written as a subtraction so that a huge offset plus size cannot wrap past the check.
  if (offset > sectors->size() || size > sectors->size() - offset) {
    return fail(named + " lies past the end of the image");
  }
  std::string other;
  bool same;
  // A zero-byte folder still takes one byte, so a second entry at the same offset is caught. Any
  // subfolder that points back into a folder already read fails here, which bounds the recursion.
  if (!folders.take(offset, std::max<uint64_t>(size, 1), path, &other, &same)) {
    return fail(named + " leads back into a folder already read");
  }
  size_t entries = 0;
  for (uint64_t done = 0; done < size; done += kDataBytes) {
    uint8_t sector[kDataBytes];
    // The last sector of a folder may be only partly in its size.
    const size_t held = static_cast<size_t>(std::min<uint64_t>(kDataBytes, size - done));
    if (!sectors->read(offset + done, sector, held)) {
      return fail(named + " lies past the end of the image");
    }
    // Records do not cross sectors: a zero length byte means the rest of this sector is padding,
    // and reading goes on at the next sector.
    for (size_t at = 0; at < held && sector[at] != 0;) {
      const size_t length = sector[at];
      // A record must hold the fixed 33 bytes plus at least one name byte, fit in the sector, and
      // hold its whole name.
      if (length < kRecordBytes + 1 || at + length > held ||
          kRecordBytes + sector[at + 32] > length) {
        return fail(named + " holds an entry cut short");
      }
      // Entries are counted over all sectors of the folder.
      if (++entries > kMaxFolderEntries) {
        return fail(named + " holds more than " + std::to_string(kMaxFolderEntries) + " entries");
      }
      if (!read_entry(sector + at, path, depth)) return false;
      at += length;
    }
  }
  return true;
}

bool Reader::read_entry(const uint8_t* record, const std::string& path, int depth) {
  const size_t name_length = record[32];
  const char* name_bytes = reinterpret_cast<const char*>(record + kRecordBytes);
  // The one-byte names 0 and 1 are the folder's own entry and its parent's; reading them would
  // re-enter folders already taken.
  if (name_length == 1 && (name_bytes[0] == '\0' || name_bytes[0] == '\1')) return true;
  const uint8_t flags = record[25];
  if (flags & kAssociated) return true;  // another system's part of a file
  std::string name(name_bytes, name_length);
  const bool folder = (flags & kIsFolder) != 0;
  // Only file names lose their version suffix and trailing dot; folder names are checked as
  // stored.
  if (!folder) name = file_name(name);
  if (!is_plain_name(name.data(), static_cast<int>(name.size()))) {
    return fail("the folder " + dos_path(path) + " holds a name DOS cannot hold");
  }
  const std::string child = path.empty() ? name : path + "/" + name;
  // The extent's sector number (bytes 2 to 5) plus the sectors of its extended attribute record
  // (byte 1): extent 20 with none gives offset 40960 in the data sectors.
  const uint64_t offset = (uint64_t{le32(record + 2)} + record[1]) * kDataBytes;
  const uint64_t size = le32(record + 10);
  if (!folder) return read_file(record, offset, size, child);
  // The root is at depth 0, so 32 levels of subfolders are read, and an entry that would start a
  // 33rd level fails.
  if (depth == kMaxDepth) return fail("the folders at " + dos_path(child) + " are nested too deep");
  // The visitor sees each folder before anything inside it.
  if (!visitor->add_folder(child)) return visitor_stopped();
  return read_folder(offset, size, child, depth + 1);
}

bool Reader::read_file(const uint8_t* record, uint64_t offset, uint64_t size,
                       const std::string& path) {
  if (record[25] & kMoreExtents) return fail(dos_path(path) + " lies in several extents");
  // Bytes 26 and 27 are the interleave unit size and gap; any nonzero value is refused.
  if (record[26] != 0 || record[27] != 0) return fail(dos_path(path) + " is interleaved");
  if (offset > sectors->size() || size > sectors->size() - offset) {
    return fail(dos_path(path) + " lies past the end of the image");
  }
  std::string other;
  bool same = false;
  // Empty files take no range, so any number of them may share an offset. An exact repeat of a
  // taken range becomes a link to the first file, and a partial overlap is damage.
  if (size > 0 && !files.take(offset, size, path, &other, &same)) {
    if (same) return visitor->add_link(path, other) || visitor_stopped();
    return fail("its files hold more data than the image: " + dos_path(path) + " overlaps " +
                dos_path(other));
  }
  // The data step is skipped for an empty file. end_file gets -1 when the recorded time is
  // invalid, and any visitor refusal returns its error.
  return (visitor->begin_file(path) &&
          (size == 0 || visitor->add_image_data(*sectors, offset, static_cast<size_t>(size))) &&
          visitor->end_file(record_time(record))) ||
         visitor_stopped();
}

}  // namespace

// The three places lie within 5 KiB: read together, in one call, as far
// as the image goes.
bool find_cd_layout(const ByteSource& image, CdLayout* layout) {
  // Tried in order: plain, raw Mode 1, raw Mode 2.
  const CdLayout layouts[] = {{kDataBytes, 0}, {kRawBytes, kMode1Header}, {kRawBytes, kMode2Header}};
  constexpr uint64_t kFirst = kFirstDescriptor * kDataBytes + 1;
  // kFirst is 16 * 2048 + 1 = 32769, where "CD001" starts in a plain image. kEnd is 16 * 2352 + 24
  // + 1 + 5 = 37662, so the span is 4893 bytes.
  constexpr uint64_t kEnd = kFirstDescriptor * kRawBytes + kMode2Header + 1 + 5;
  if (image.size() <= kFirst) return false;
  char span[kEnd - kFirst];
  // A short image is read only as far as it goes; a candidate whose five bytes fall past `held` is
  // not matched.
  const size_t held = static_cast<size_t>(std::min<uint64_t>(sizeof span, image.size() - kFirst));
  if (!image.read(kFirst, span, held)) return false;
  for (const CdLayout& candidate : layouts) {
    // For Mode 1: 16 * 2352 + 16 + 1 - 32769 = 4880 within the span.
    const uint64_t at = kFirstDescriptor * candidate.sector_bytes + candidate.header_bytes + 1 - kFirst;
    if (at + 5 <= held && memcmp(span + at, "CD001", 5) == 0) {
      *layout = candidate;
      return true;
    }
  }
  return false;
}

std::unique_ptr<ByteSource> cd_data_sectors(const ByteSource& image, const CdLayout& layout) {
  // The result keeps a reference to `image`.
  return std::make_unique<DataSectors>(image, layout);
}

bool read_cd_image(const ByteSource& sectors, DiskVisitor* visitor, std::string* label,
                   std::string* error) {
  // Cleared first, so a failure leaves an empty label and only the new error.
  error->clear();
  label->clear();
  uint8_t descriptor[kDataBytes];
  bool found = false;
  // Descriptors start at sector 16. The scan stops at an unreadable sector, one without "CD001",
  // or a terminator (type 255), and it looks at no more than 64. When the loop ends on a match,
  // `descriptor` still holds the primary descriptor.
  for (int i = 0; i < kMaxDescriptors && !found; ++i) {
    if (!sectors.read((kFirstDescriptor + i) * kDataBytes, descriptor, sizeof descriptor) ||
        memcmp(descriptor + 1, "CD001", 5) != 0 || descriptor[0] == kTerminator) {
      break;
    }
    found = descriptor[0] == kPrimary;
  }
  if (!found) {
    *error = "no ISO 9660 volume";
    return false;
  }
  // Offsets here assume 2048-byte logical blocks, so any other block size (little-endian at byte
  // 128) is refused.
  if (le16(descriptor + 128) != kDataBytes) {
    *error = "its sectors are not of 2048 bytes";
    return false;
  }
  *label = label_text(descriptor + 40, 32);
  // The root's record has the same layout as a folder entry, so its extent and size are found as
  // in read_entry.
  const uint8_t* root = descriptor + 156;
  // The reader writes its failures straight into the caller's `error`.
  Reader reader{&sectors, visitor, error, {}, {}};
  return reader.read_folder((uint64_t{le32(root + 2)} + root[1]) * kDataBytes, le32(root + 10), "",
                            0);
}
