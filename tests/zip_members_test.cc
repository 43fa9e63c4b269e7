// The DOS extractor's ZIP reading, on the host: archives that libarchive
// writes, ZIPs made here after a program with their offsets adjusted or
// not, and damaged or hostile ones. Each member's data is taken where the
// reader says and inflated by the extractor's inflater.
#include "archive/dos/zip_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "archive/dos/inflate.h"
#include "tests/zlib_streams.h"

namespace {

// The archive in memory. The reader must never ask for bytes outside it;
// a read of the byte at `unreadable` fails.
class MemorySource : public ZipSource {
 public:
  // Beyond failing the read, the EXPECTs make any request outside the bytes a test failure of its
  // own. The npos default leaves every byte readable.
  explicit MemorySource(std::string bytes, size_t unreadable = std::string::npos)
      : bytes_(std::move(bytes)), unreadable_(unreadable) {}
  bool read_at(uint32_t offset, void* buffer, uint16_t size) override {
    EXPECT_LE(offset, bytes_.size());
    EXPECT_LE(size, bytes_.size() - std::min<size_t>(offset, bytes_.size()));
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    // Fails when the range asked for covers `unreadable`. Example: with byte 100 unreadable,
    // offset 90 and size 20 give 10 < 20, so the read fails.
    if (offset <= unreadable_ && unreadable_ - offset < size) return false;
    std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t unreadable_;
};

// One member's data, as the extractor reads it.
class DataSource : public InflateSource {
 public:
  // The data cut from member.data is compressed_size long. substr throws if member.data lies past
  // the end.
  DataSource(const std::string& bytes, const ZipMember& member)
      : data_(bytes.substr(member.data, member.compressed_size)) {}
  // Returns 0 once all the data has been handed out.
  int read(void* buffer, uint16_t size) override {
    const size_t count = std::min<size_t>(size, data_.size() - at_);
    std::memcpy(buffer, data_.data() + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }

 private:
  std::string data_;
  size_t at_ = 0;
};

class StringSink : public InflateSink {
 public:
  bool write(const void* data, uint16_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

struct Read {
  ZipMember member;
  std::string data;  // inflated, or copied when stored
};

// Every member of the source with its data; `error` gets the reader's
// first error, and kNone when it reads them all.
std::vector<Read> read_all(MemorySource* source, ZipError* error) {
  // open must succeed before any next, and next is called until done or the first error. Members
  // read before an error are still returned.
  ZipReader reader(source, static_cast<uint32_t>(source->bytes().size()));
  std::vector<Read> members;
  *error = reader.open();
  auto memory = std::make_unique<InflateMemory>();
  while (*error == ZipError::kNone && !reader.done()) {
    Read read;
    *error = reader.next(&read.member);
    if (*error != ZipError::kNone) break;
    DataSource data(source->bytes(), read.member);
    StringSink sink;
    // The expected size is member.size in both branches, so the copy or inflation is checked
    // against the size in the header.
    const InflateError inflated = read.member.method == kZipStored
                                      ? copy_stored(memory.get(), &data, &sink, read.member.size)
                                      : inflate(memory.get(), &data, &sink, read.member.size);
    EXPECT_EQ(inflated, InflateError::kNone) << read.member.name;
    read.data = sink.bytes;
    members.push_back(read);
  }
  return members;
}

std::vector<Read> read_all(const std::string& bytes, ZipError* error) {
  MemorySource source(bytes);
  return read_all(&source, error);
}

// ---- ZIPs that libarchive writes -----------------------------------------------

struct Entry {
  std::string name;
  std::string data;
  bool folder = false;
  bool stored = false;
};

// Compression is set before each header, so a single archive mixes stored and deflated members.
// Folders come out stored whatever is set, as the test expects.
std::string libarchive_zip(const std::vector<Entry>& entries, time_t time) {
  struct archive* writer = archive_write_new();
  EXPECT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
  std::vector<char> buffer(4 << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.stored ? archive_write_zip_set_compression_store(writer)
                       : archive_write_zip_set_compression_deflate(writer),
              ARCHIVE_OK);
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_entry_set_mtime(entry, time, 0);
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    if (!e.data.empty()) {
      EXPECT_EQ(archive_write_data(writer, e.data.data(), e.data.size()),
                static_cast<la_ssize_t>(e.data.size()));
    }
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// Bytes that stand for the extractor's program before an archive.
std::string stub(size_t size) {
  // "MZ" followed by a pattern of bytes of every value, so it is not text. A size below 2 still
  // gives the two letters.
  std::string bytes = "MZ";
  while (bytes.size() < size) bytes += static_cast<char>(bytes.size() * 7);
  return bytes;
}

// 97 lines repeated make large sizes compress well. The result is cut to exactly `size` bytes.
std::string text(size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i)
    out += "line " + std::to_string(i % 97) + " of the help\r\n";
  out.resize(size);
  return out;
}

// SOUNDS.DAT is 200000 bytes of repeated lines, so its compressed size must fall below 20000,
// which shows real deflation. The time is compared in two-second units, as DOS stores it.
TEST(ZipMembers, ReadsWhatLibarchiveWrites) {
  const time_t time = 1700000000;
  const std::vector<Entry> entries = {{"README.TXT", text(500)},
                                      {"DOCS/", "", true},
                                      {"DOCS/MAPS.DAT", stub(1500), false, true},
                                      {"EMPTY.TXT", ""},
                                      {"SOUNDS.DAT", text(200000)}};
  // The DOS time libarchive writes: the local time.
  struct tm local;
  localtime_r(&time, &local);
  const uint16_t date =
      static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint16_t dos_time =
      static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // Appended to a program as it is, its offsets count from its own start.
  for (const std::string& prefix : {std::string(), stub(3000)}) {
    SCOPED_TRACE(prefix.size());
    ZipError error;
    const std::vector<Read> members = read_all(prefix + libarchive_zip(entries, time), &error);
    EXPECT_EQ(error, ZipError::kNone);
    ASSERT_EQ(members.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      const ZipMember& member = members[i].member;
      EXPECT_STREQ(member.name, entries[i].name.c_str());
      EXPECT_EQ(member.folder, entries[i].folder);
      EXPECT_EQ(member.method, entries[i].stored || entries[i].folder ? kZipStored : kZipDeflated);
      EXPECT_EQ(member.size, entries[i].data.size());
      EXPECT_EQ(member.crc32, zlib_crc(entries[i].data));
      EXPECT_EQ(member.date, date);
      EXPECT_EQ(member.time, dos_time);
      EXPECT_TRUE(members[i].data == entries[i].data);
    }
    EXPECT_LT(members[4].member.compressed_size, 20000u);
  }
}

// ---- ZIPs made here ------------------------------------------------------------

struct Member {
  std::string name;
  std::string data;
  uint16_t method = kZipDeflated;
  std::string local_extra = "";  // the local header's extra field, which the central one lacks
};

// A ZIP of `members` after `prefix`, and where its records lie.
struct Zip {
  std::string bytes;
  std::vector<size_t> local;    // each member's local header
  std::vector<size_t> central;  // each member's central header
  size_t end = 0;               // the end record
};

// 12<<11, with minutes and seconds 0.
constexpr uint16_t kTime = 0x6000;  // 12:00:00
// 45<<9 | 1<<5 | 1, and 1980 + 45 gives the year.
constexpr uint16_t kDate = 0x5a21;  // 2025-01-01

// Little-endian: low byte first.
void add16(std::string* bytes, uint32_t value) {
  *bytes += static_cast<char>(value & 0xff);
  *bytes += static_cast<char>(value >> 8 & 0xff);
}

void add32(std::string* bytes, uint32_t value) {
  add16(bytes, value & 0xffff);
  add16(bytes, value >> 16);
}

// Overwrites in place, so the string keeps its length.
void poke16(std::string* bytes, size_t at, uint32_t value) {
  std::string field;
  add16(&field, value);
  bytes->replace(at, 2, field);
}

void poke32(std::string* bytes, size_t at, uint32_t value) {
  std::string field;
  add32(&field, value);
  bytes->replace(at, 4, field);
}

// With `adjusted`, its offsets count from the start of the whole, as
// "zip -A" leaves them; else from the ZIP's own start.
Zip make_zip(const std::vector<Member>& members, const std::string& prefix = "",
             bool adjusted = true, const std::string& comment = "") {
  // Local headers and data are written first while the directory is built apart. Its header
  // positions are moved by directory_at once it is placed after the data. Offsets written into the
  // ZIP subtract `base`. Example: with a 9000-byte prefix not adjusted, the first local header at
  // 9000 is recorded as 0.
  Zip zip;
  zip.bytes = prefix;
  const uint32_t base = adjusted ? 0 : static_cast<uint32_t>(prefix.size());
  std::string directory;
  for (const Member& m : members) {
    const std::string data = m.method == kZipDeflated ? deflate_raw(m.data, 9) : m.data;
    const uint32_t crc = zlib_crc(m.data);
    // The fields from the version needed to the name's length, the same in
    // both headers.
    std::string common;
    // 24 bytes: five 16-bit fields, three 32-bit fields and the name length. With the 4-byte
    // signature and the 2-byte extra length, a local header is 30 bytes before its name.
    add16(&common, 20);
    add16(&common, 0);
    add16(&common, m.method);
    add16(&common, kTime);
    add16(&common, kDate);
    add32(&common, crc);
    add32(&common, static_cast<uint32_t>(data.size()));
    add32(&common, static_cast<uint32_t>(m.data.size()));
    add16(&common, static_cast<uint32_t>(m.name.size()));
    zip.local.push_back(zip.bytes.size());
    add32(&zip.bytes, 0x04034b50);
    zip.bytes += common;
    add16(&zip.bytes, static_cast<uint32_t>(m.local_extra.size()));
    zip.bytes += m.name + m.local_extra + data;
    zip.central.push_back(directory.size());
    add32(&directory, 0x02014b50);
    // Version made by, then the shared fields. With the lengths, disk, attributes and offset, a
    // central header is 46 bytes before its name.
    add16(&directory, 20);
    directory += common;
    add16(&directory, 0);  // extra
    add16(&directory, 0);  // comment
    add16(&directory, 0);  // disk
    add16(&directory, 0);  // internal attributes
    // DOS attribute bits: 0x10 (folder) only for a name ending in '/'. "DOCS\\" gets 0x20, so the
    // reader has to see it as a folder by its name.
    add32(&directory, m.name.back() == '/' ? 0x10 : 0x20);
    add32(&directory, static_cast<uint32_t>(zip.local.back()) - base);
    directory += m.name;
  }
  const size_t directory_at = zip.bytes.size();
  for (size_t& at : zip.central) at += directory_at;
  zip.bytes += directory;
  zip.end = zip.bytes.size();
  // End record: signature, two disk numbers of 0, the member count for this disk and in all, the
  // directory's size and offset, and the comment length.
  add32(&zip.bytes, 0x06054b50);
  add16(&zip.bytes, 0);
  add16(&zip.bytes, 0);
  add16(&zip.bytes, static_cast<uint32_t>(members.size()));
  add16(&zip.bytes, static_cast<uint32_t>(members.size()));
  add32(&zip.bytes, static_cast<uint32_t>(directory.size()));
  add32(&zip.bytes, static_cast<uint32_t>(directory_at) - base);
  add16(&zip.bytes, static_cast<uint32_t>(comment.size()));
  zip.bytes += comment;
  return zip;
}

// The local extras exist only in the local headers. MAPS.DAT's 9-byte extra moves its data 9 bytes
// later, which the offset checks test. EMPTY.TXT is an empty deflated stream.
const std::vector<Member> kMembers = {
    {"README.TXT", text(3000)},
    {"DOCS/", "", kZipStored},
    {"DOCS\\", "", kZipStored},
    {"DOCS/MAPS.DAT", stub(700), kZipStored, std::string("UT\x05\0\x01\0\0\0\0", 9)},
    {"EMPTY.TXT", "", kZipDeflated, std::string("XX\0\0", 4)}};

// Members 1 and 2 are folders, the backslash one included.
void expect_members(const std::vector<Read>& members) {
  ASSERT_EQ(members.size(), kMembers.size());
  for (size_t i = 0; i < kMembers.size(); ++i) {
    SCOPED_TRACE(kMembers[i].name);
    const ZipMember& member = members[i].member;
    EXPECT_STREQ(member.name, kMembers[i].name.c_str());
    EXPECT_EQ(member.folder, i == 1 || i == 2);
    EXPECT_EQ(member.method, kMembers[i].method);
    EXPECT_EQ(member.crc32, zlib_crc(kMembers[i].data));
    EXPECT_EQ(member.time, kTime);
    EXPECT_EQ(member.date, kDate);
    EXPECT_EQ(members[i].data, kMembers[i].data);
  }
}

// After a program, with its offsets adjusted to the whole file or counting
// from its own start, with a comment or without.
TEST(ZipMembers, ReadsZipsAfterAProgram) {
  // A comment of the longest kind, with an end record of its own inside.
  std::string comment(0xffff, 'c');
  // A false end signature 100 bytes before the end. The reader has to take the record whose
  // comment length reaches exactly to the end, not this one.
  comment.replace(0xffff - 100, 4, "PK\x05\x06");
  struct Case {
    const char* what;
    std::string prefix;
    bool adjusted;
    std::string comment;
  };
  const Case cases[] = {{"a ZIP alone", "", true, ""},
                        {"after a program, adjusted", stub(9000), true, ""},
                        {"after a program, not adjusted", stub(9000), false, ""},
                        {"with a comment", stub(100), true, "made for DOS"},
                        {"with the longest comment", stub(100), false, comment}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Zip zip = make_zip(kMembers, c.prefix, c.adjusted, c.comment);
    ZipError error;
    const std::vector<Read> members = read_all(zip.bytes, &error);
    EXPECT_EQ(error, ZipError::kNone);
    expect_members(members);
    ASSERT_FALSE(members.empty());
    // Data starts after the 30 fixed bytes and the name, plus the local extra's length.
    EXPECT_EQ(members[0].member.data, zip.local[0] + 30 + kMembers[0].name.size());
    EXPECT_EQ(members[3].member.data, zip.local[3] + 30 + kMembers[3].name.size() + 9);
  }
}

// The end record is looked for in blocks: wherever a comment's length puts
// it, across two blocks or not, it is found.
TEST(ZipMembers, FindsTheEndRecordAfterAnyComment) {
  // Each comment length moves the end record by one more byte, so every place it can fall relative
  // to the reader's blocks is met.
  for (size_t length = 0; length <= 1100; ++length) {
    const Zip zip = make_zip({{"A.TXT", "alpha"}}, stub(50), true, std::string(length, 'c'));
    MemorySource source(zip.bytes);
    ZipReader reader(&source, static_cast<uint32_t>(zip.bytes.size()));
    ASSERT_EQ(reader.open(), ZipError::kNone) << length;
    ZipMember member;
    ASSERT_EQ(reader.next(&member), ZipError::kNone) << length;
    EXPECT_TRUE(reader.done());
  }
}

TEST(ZipMembers, TakesNamesUpToTheLimit) {
  const std::string longest(kMaxZipName, 'N');
  ZipError error;
  const std::vector<Read> members = read_all(make_zip({{longest, "x"}}).bytes, &error);
  EXPECT_EQ(error, ZipError::kNone);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].member.name, longest);
}

TEST(ZipMembers, RefusesDamagedAndHostileArchives) {
  // The two members are read one after the other, so damage to member 1 shows after member 0 has
  // been read. The offsets below are in the file: end is the end record, central and local the
  // headers.
  const Zip zip = make_zip({{"A.TXT", text(2000)}, {"B.TXT", "bravo", kZipStored}}, stub(500));
  struct Case {
    const char* what;
    std::string bytes;
    ZipError error;
  };
  std::vector<Case> cases = {
      {"an empty file", "", ZipError::kNoEndRecord},
      {"a file shorter than an end record", zip.bytes.substr(zip.end + 1), ZipError::kNoEndRecord},
      {"the end record cut short", zip.bytes.substr(0, zip.bytes.size() - 5),
       ZipError::kNoEndRecord},
      {"a comment longer than what follows", zip.bytes, ZipError::kNoEndRecord},
      {"bytes after the end record that its comment does not count", zip.bytes + "junk",
       ZipError::kNoEndRecord},
      {"a directory offset beyond the file", zip.bytes, ZipError::kBadDirectory},
      {"a directory larger than what comes before it", zip.bytes, ZipError::kBadDirectory},
      {"more members than the directory holds", zip.bytes, ZipError::kBadDirectory},
      {"a central header without its signature", zip.bytes, ZipError::kBadDirectory},
      {"a central name running past the directory", zip.bytes, ZipError::kBadDirectory},
      {"a stored member whose two sizes differ", zip.bytes, ZipError::kBadDirectory},
      {"a local header without its signature", zip.bytes, ZipError::kBadLocalHeader},
      {"a local name of another length", zip.bytes, ZipError::kBadLocalHeader},
      {"a local name that differs", zip.bytes, ZipError::kBadLocalHeader},
      {"a local header beyond the directory", zip.bytes, ZipError::kBadLocalHeader},
      {"a local header running into the directory", zip.bytes, ZipError::kBadLocalHeader},
      {"a local extra field running into the directory", zip.bytes, ZipError::kDataOutside},
      {"data running into the directory", zip.bytes, ZipError::kDataOutside},
      {"an encrypted member", zip.bytes, ZipError::kEncrypted},
      {"ZIP64 counts in the end record", zip.bytes, ZipError::kZip64},
      {"a ZIP64 directory offset", zip.bytes, ZipError::kZip64},
      {"a ZIP64 locator before the end record", zip.bytes, ZipError::kZip64},
      {"a member's ZIP64 size", zip.bytes, ZipError::kZip64},
      {"an archive of two disks", zip.bytes, ZipError::kMultiDisk},
      {"members on another disk", zip.bytes, ZipError::kMultiDisk},
      {"a member on another disk", zip.bytes, ZipError::kMultiDisk},
      {"a member compressed by bzip2", zip.bytes, ZipError::kUnsupportedMethod},
      {"a name one byte too long", make_zip({{std::string(kMaxZipName + 1, 'N'), "x"}}).bytes,
       ZipError::kNameTooLong},
      {"a name holding a NUL", make_zip({{std::string("A.TXT\0.EXE", 10), "x"}}).bytes,
       ZipError::kNameWithNul},
  };
  // Finds a case by its text. A misspelt name adds a failure instead of leaving that case's bytes
  // unchanged.
  const auto change = [&](const char* what, const auto& how) {
    for (Case& c : cases) {
      if (std::strcmp(c.what, what) == 0) return how(&c.bytes);
    }
    ADD_FAILURE() << "no case " << what;
  };
  const size_t end = zip.end;
  // The first central header is where the directory starts.
  const size_t directory = zip.central[0];
  // A comment length of 5 is claimed, but the end record is the last thing in the file.
  change("a comment longer than what follows", [&](std::string* b) { poke16(b, end + 20, 5); });
  change("a directory offset beyond the file",
         [&](std::string* b) { poke32(b, end + 16, 0x7fffffff); });
  change("a directory larger than what comes before it",
         [&](std::string* b) { poke32(b, end + 12, static_cast<uint32_t>(end + 1)); });
  change("more members than the directory holds", [&](std::string* b) {
    // The counts at +8 and +10 claim 3 members where the directory holds 2.
    poke16(b, end + 8, 3);
    poke16(b, end + 10, 3);
  });
  change("a central header without its signature",
         [&](std::string* b) { (*b)[zip.central[1]] = 'X'; });
  change("a central name running past the directory",
         [&](std::string* b) { poke16(b, zip.central[1] + 28, 1000); });
  change("a stored member whose two sizes differ",
         [&](std::string* b) { poke32(b, zip.central[1] + 20, 4); });
  change("a local header without its signature", [&](std::string* b) { (*b)[zip.local[1]] = 'X'; });
  // Claims 4 bytes for the 5-byte local name.
  change("a local name of another length",
         [&](std::string* b) { poke16(b, zip.local[1] + 26, 4); });
  // Offset 30 is the first byte of the local name.
  change("a local name that differs", [&](std::string* b) { (*b)[zip.local[1] + 30] = 'Z'; });
  change("a local header beyond the directory",
         [&](std::string* b) { poke32(b, zip.central[1] + 42, 0x7fffffff); });
  change("a local header running into the directory", [&](std::string* b) {
    // A 30-byte header starting 20 bytes before the directory overlaps it.
    poke32(b, zip.central[1] + 42, static_cast<uint32_t>(directory - 20));
  });
  change("a local extra field running into the directory",
         [&](std::string* b) { poke16(b, zip.local[1] + 28, 0xffff); });
  // A.TXT's compressed size becomes as large as the directory's offset, so its data runs past it.
  change("data running into the directory",
         [&](std::string* b) { poke32(b, zip.central[0] + 20, static_cast<uint32_t>(directory)); });
  // Bit 0 of the flags at +8 marks encryption.
  change("an encrypted member", [&](std::string* b) { poke16(b, zip.central[1] + 8, 1); });
  change("ZIP64 counts in the end record", [&](std::string* b) {
    poke16(b, end + 8, 0xffff);
    // 0xffff in both counts is the ZIP64 marker.
    poke16(b, end + 10, 0xffff);
  });
  change("a ZIP64 directory offset", [&](std::string* b) { poke32(b, end + 16, 0xffffffff); });
  change("a ZIP64 locator before the end record", [&](std::string* b) {
    // A 20-byte record with the ZIP64 locator's signature and zeros, inserted just before the end
    // record. The directory comes before it, so its offset stays right.
    std::string locator;
    add32(&locator, 0x07064b50);
    locator.resize(20, '\0');
    b->insert(end, locator);
  });
  change("a member's ZIP64 size",
         [&](std::string* b) { poke32(b, zip.central[0] + 24, 0xffffffff); });
  // The number of this disk at +4.
  change("an archive of two disks", [&](std::string* b) { poke16(b, end + 4, 1); });
  // The member count for this disk (+8) no longer equals the total (+10).
  change("members on another disk", [&](std::string* b) { poke16(b, end + 8, 1); });
  // The disk where the member starts, at +34.
  change("a member on another disk", [&](std::string* b) { poke16(b, zip.central[1] + 34, 1); });
  change("a member compressed by bzip2",
         [&](std::string* b) { poke16(b, zip.central[1] + 10, 12); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipError error;
    read_all(c.bytes, &error);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ZipMembers, ToldWhenTheSourceFails) {
  const Zip zip = make_zip({{"A.TXT", "alpha"}, {"B.TXT", "bravo"}});
  // A byte made unreadable in the end record, then in the second central header, then in the
  // second local header. Each has to come back as kUnreadable, not as a damaged archive.
  for (size_t from : {zip.end, zip.central[1], zip.local[1]}) {
    SCOPED_TRACE(from);
    MemorySource source(zip.bytes, from);
    ZipError error;
    read_all(&source, &error);
    EXPECT_EQ(error, ZipError::kUnreadable);
  }
}

// Every integer from kNone to kDataOutside is cast to ZipError, and each must give a text that is
// not empty and that no earlier value gave.
TEST(ZipErrorText, NamesEachErrorApart) {
  std::vector<std::string> texts;
  for (int e = static_cast<int>(ZipError::kNone); e <= static_cast<int>(ZipError::kDataOutside);
       ++e) {
    const std::string text = zip_error_text(static_cast<ZipError>(e));
    EXPECT_FALSE(text.empty()) << e;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
    texts.push_back(text);
  }
}

}  // namespace
