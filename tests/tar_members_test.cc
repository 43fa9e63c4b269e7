// The DOS extractor's tar reading, on the host: archives written by
// libarchive as mksfx writes them (pax, uncompressed), and damaged or
// hostile ones.
#include "archive/dos/tar_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A TarSource over a string. read_at fails instead of reading past the end, so an overrun by the
// reader shows up as a failed read. Testing `offset > size` first keeps `size - offset` from
// wrapping. Example: with 1024 bytes, offset 1000 and size 512 give 512 > 24, so the read is
// refused.
class MemorySource : public TarSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  bool read_at(uint32_t offset, void* buffer, uint16_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
  }
  // Mutable, so a test can reach the bytes. read_all uses them for the archive's length and to cut
  // each member's data out by offset.
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// One member for tar_of. A type other than 'd' or 'l' is written as a regular file.
struct Entry {
  std::string name;
  char type;  // 'f' file, 'd' folder, 'l' symbolic link
  std::string data;
  int64_t uid = 0;
};

// A tar archive as mksfx --dos writes one: pax (restricted), no compression.
std::string tar_of(const std::vector<Entry>& entries) {
  // Everything goes into a 1 MiB buffer, so a larger archive fails the write expectations. A
  // last-block size of 1 leaves the final block unpadded, so the archive ends right after
  // libarchive's end blocks.
  struct archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type == 'd' ? AE_IFDIR : e.type == 'l' ? AE_IFLNK : AE_IFREG);
    // A link that leads outside. The reader only has to report it as kOther.
    if (e.type == 'l') archive_entry_set_symlink(entry, "/etc/passwd");
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_uid(entry, e.uid);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    // Every member gets this mtime, and read_all checks each member read against it.
    archive_entry_set_mtime(entry, 1700000000, 0);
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

// A member as read back. data is the bytes at member.data, member.size long, cut from the source.
struct Read {
  std::string name;
  TarMember::Kind kind;
  std::string data;
};

// Every member of `bytes` with its data; `reason` gets the reason of a
// damaged archive, and stays empty at a clean end.
std::vector<Read> read_all(MemorySource* source, std::string* reason) {
  // The reader is given the source, 0 and the string's length.
  TarReader reader(source, 0, static_cast<uint32_t>(source->bytes().size()));
  std::vector<Read> members;
  for (;;) {
    TarMember member;
    const char* why = nullptr;
    const TarReader::Next next = reader.next(&member, &why);
    // A clean end returns what was read and leaves `reason` untouched. A damaged archive also
    // returns the members read so far, which lets a test count them.
    if (next == TarReader::Next::kEnd) return members;
    if (next == TarReader::Next::kDamaged) {
      *reason = why;
      return members;
    }
    EXPECT_TRUE(member.has_time);
    EXPECT_EQ(member.time, 1700000000u);
    // member.data is an offset into the source bytes, not a copy.
    members.push_back({member.name, member.kind, source->bytes().substr(member.data, member.size)});
  }
}

// The pax extended headers that libarchive writes for OWNED.TXT and the long name must stay hidden
// inside the members they describe. That is why exactly seven members come back, with the link as
// kOther and the empty file as a plain kFile.
TEST(TarMembers, ReadsWhatLibarchiveWrites) {
  const std::string long_name(120, 'N');
  MemorySource source(tar_of({{"README.TXT", 'f', "read me\r\n"},
                              {"DOCS/", 'd', ""},
                              {"DOCS/MAPS.DAT", 'f', std::string(1500, 'm')},
                              // A uid beyond the ustar field needs an extended header.
                              {"OWNED.TXT", 'f', "owned", 10000000},
                              // So does a name beyond the name field.
                              {long_name, 'f', "long"},
                              {"LINK", 'l', ""},
                              {"EMPTY.TXT", 'f', ""}}));
  std::string reason;
  const std::vector<Read> members = read_all(&source, &reason);
  EXPECT_EQ(reason, "");
  ASSERT_EQ(members.size(), 7u);
  EXPECT_EQ(members[0].name, "README.TXT");
  EXPECT_EQ(members[0].data, "read me\r\n");
  EXPECT_EQ(members[1].name, "DOCS/");
  EXPECT_EQ(members[1].kind, TarMember::Kind::kFolder);
  EXPECT_EQ(members[2].name, "DOCS/MAPS.DAT");
  EXPECT_EQ(members[2].data, std::string(1500, 'm'));
  EXPECT_EQ(members[3].name, "OWNED.TXT");
  EXPECT_EQ(members[3].data, "owned");
  EXPECT_EQ(members[4].name, long_name);
  EXPECT_EQ(members[4].data, "long");
  EXPECT_EQ(members[5].kind, TarMember::Kind::kOther);
  EXPECT_EQ(members[6].name, "EMPTY.TXT");
  EXPECT_EQ(members[6].kind, TarMember::Kind::kFile);
  EXPECT_EQ(members[6].data, "");
}

// The offset of the first header after `at` whose type is `type`.
size_t header_of_type(const std::string& tar, char type) {
  // Walks 512-byte blocks and takes only one whose type byte (offset 156) matches and whose magic
  // at 257 reads "ustar", so member data is never mistaken for a header. When none matches, the
  // test failure is the signal, because 0 is also a real header offset.
  for (size_t at = 0; at + 512 <= tar.size(); at += 512) {
    if (tar[at + 156] == type && tar.compare(at + 257, 5, "ustar") == 0) return at;
  }
  ADD_FAILURE() << "no header of type " << type;
  return 0;
}

// Rewrites the header's checksum after a change.
void reseal(std::string* tar, size_t header) {
  // The tar checksum is the sum of all 512 header bytes, with the eight checksum bytes (148 to
  // 155) counted as spaces. snprintf writes six octal digits and a NUL, and copying 7 bytes keeps
  // byte 155 as libarchive left it.
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) {
    sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>((*tar)[header + i]);
  }
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  std::memcpy(&(*tar)[header + 148], field, 7);
}

// Each case keeps a reading of the archive's end apart from damage. "the data padding cut at the
// end" keeps all 700 data bytes but drops their padding and the end blocks, and it must still give
// its one member with an empty reason.
TEST(TarMembers, DamagedArchivesAreToldFromTheirEnd) {
  const std::string tar = tar_of({{"A.TXT", 'f', std::string(700, 'a')}});
  const std::string with_extended = tar_of({{"B.TXT", 'f', "b", 10000000}});
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
    size_t members;
  };
  std::vector<Case> cases = {
      {"a changed header", tar, "a header is damaged", 0},
      {"data cut short", tar.substr(0, 512 + 600), "it ends early", 0},
      {"a header cut short", tar.substr(0, 300), "it ends early", 0},
      {"a size beyond the end", tar, "it ends early", 0},
      {"an octal size with another digit", tar, "a header is damaged", 0},
      {"a base-256 size", tar, "a header is damaged", 0},
      {"an extended header and nothing after", with_extended.substr(0, 1024), "it ends early", 0},
      {"an extended record longer than its header", with_extended,
       "an extended header is damaged", 0},
      {"an extended header larger than any DOS name needs", with_extended,
       "an extended header is too large", 0},
      {"the data padding cut at the end", tar.substr(0, 512 + 700), "", 1},
  };
  // The name changes but the header is not resealed, so only the checksum can reveal it.
  cases[0].bytes[0] = 'X';
  // Octal 777777 is 262143 bytes, far beyond the 700 that follow. The checksum is made valid, so
  // only the size is wrong.
  cases[3].bytes.replace(124, 11, "00000777777");
  reseal(&cases[3].bytes, 0);
  // The digit 8 cannot appear in an octal field.
  cases[4].bytes.replace(124, 11, "0000000128 ");
  reseal(&cases[4].bytes, 0);
  // A high bit in the size field's first byte marks the base-256 form of tar numbers, which the
  // reader refuses.
  cases[5].bytes[124] = '\x80';
  reseal(&cases[5].bytes, 0);
  {
    std::string& bytes = cases[7].bytes;
    // with_extended carries an 'x' header because of its large uid. The records begin in the block
    // after it.
    const size_t header = header_of_type(bytes, 'x');
    bytes[header + 512] = '9';  // the first record's length, now beyond its header
    bytes[header + 513] = '9';
  }
  {
    std::string& bytes = cases[8].bytes;
    const size_t header = header_of_type(bytes, 'x');
    // The 1024 inserted bytes keep all 1025 claimed bytes inside the archive. The refusal can
    // therefore come only from the size itself, not from an early end.
    bytes.replace(header + 124, 11, "00000002001");  // 1025 bytes
    reseal(&bytes, header);
    bytes.insert(header + 512, 1024, '\n');
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.bytes);
    std::string reason;
    EXPECT_EQ(read_all(&source, &reason).size(), c.members);
    EXPECT_EQ(reason, c.reason);
  }
}

// A leading drive or root gives kLeadsOutside, while the same bad character after a folder gives
// kNotDosName ("A:B" against "DOCS/A:B"). Device names are refused in any case and under a folder,
// but COM5 and CONFIG.SYS are accepted.
TEST(TarMembers, RefusesWhatDosCannotTakeAsItIs) {
  struct Case {
    std::string name;
    TarMember::Kind kind;
    TarRefusal refusal;
  };
  const TarMember::Kind file = TarMember::Kind::kFile;
  const TarMember::Kind folder = TarMember::Kind::kFolder;
  const std::vector<Case> cases = {
      {"README.TXT", file, TarRefusal::kNone},
      {"./DOCS//READ.ME", file, TarRefusal::kNone},
      {"docs\\read.me", file, TarRefusal::kNone},
      {"DOCS/", folder, TarRefusal::kNone},
      {"./", folder, TarRefusal::kNone},
      {"12345678.123", file, TarRefusal::kNone},
      {"A$~!#%&-.'_@", file, TarRefusal::kNone},
      {"LINK", TarMember::Kind::kOther, TarRefusal::kNotFileOrFolder},
      {"../EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"DOCS/../../EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"DOCS/../EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"..", folder, TarRefusal::kLeadsOutside},
      {"/EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"\\EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"C:EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"C:\\EVIL.TXT", file, TarRefusal::kLeadsOutside},
      {"", file, TarRefusal::kLeadsOutside},
      {"./", file, TarRefusal::kLeadsOutside},
      {"LONGNAME9.TXT", file, TarRefusal::kNotDosName},
      {"NAME.TEXT", file, TarRefusal::kNotDosName},
      {"NAME.", file, TarRefusal::kNotDosName},
      {".PROFILE", file, TarRefusal::kNotDosName},
      {"A.B.C", file, TarRefusal::kNotDosName},
      {"A B.TXT", file, TarRefusal::kNotDosName},
      {"A*.TXT", file, TarRefusal::kNotDosName},
      {"A?.TXT", file, TarRefusal::kNotDosName},
      {"A:B", file, TarRefusal::kLeadsOutside},
      {"DOCS/A:B", file, TarRefusal::kNotDosName},
      {"DOCS/A|B", file, TarRefusal::kNotDosName},
      {"TAB\t.TXT", file, TarRefusal::kNotDosName},
      {"CON", file, TarRefusal::kNotDosName},
      {"con.txt", file, TarRefusal::kNotDosName},
      {"DOCS/Lpt1.DAT", file, TarRefusal::kNotDosName},
      {"NUL/A.TXT", file, TarRefusal::kNotDosName},
      {"CLOCK$", file, TarRefusal::kNotDosName},
      {"CONFIG.SYS", file, TarRefusal::kNone},
      {"COM5", file, TarRefusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The member is zeroed and the name is copied with snprintf, so a name longer than the field
    // is cut and NUL-ended.
    TarMember member{};
    std::snprintf(member.name, sizeof member.name, "%s", c.name.c_str());
    member.kind = c.kind;
    EXPECT_EQ(tar_refusal(member), c.refusal);
  }
  // The name becomes "AAAAAAAA/AAAAAAAA/": 8 letters, a slash, 8 letters and a slash at index 17,
  // ended at 18. Each part fits DOS, so it is accepted until name_cut says that more of the name
  // was lost.
  TarMember cut{};
  std::memset(cut.name, 'A', kMaxTarName);
  cut.name[8] = '/';
  cut.name[17] = '/';
  cut.name[18] = '\0';
  cut.kind = file;
  EXPECT_EQ(tar_refusal(cut), TarRefusal::kNone);
  cut.name_cut = true;
  EXPECT_EQ(tar_refusal(cut), TarRefusal::kNotDosName);
}

// The "." parts and doubled slashes are dropped and the slashes become backslashes. That gives 16
// characters, so a buffer of 17 fits the name and its NUL, while 16 does not.
TEST(TarMembers, GivesTheDosPathBelowTheTarget) {
  TarMember member{};
  std::snprintf(member.name, sizeof member.name, "%s", "./DOCS//SUB/./READ.ME");
  char path[20];
  ASSERT_TRUE(tar_dos_path(member, path, sizeof path));
  EXPECT_STREQ(path, "DOCS\\SUB\\READ.ME");
  ASSERT_TRUE(tar_dos_path(member, path, 17));
  EXPECT_STREQ(path, "DOCS\\SUB\\READ.ME");
  EXPECT_FALSE(tar_dos_path(member, path, 16));
}

// The date packs years since 1980, the month and the day, as the ZIP test builds it: 1980-01-01 is
// 0<<9 | 1<<5 | 1 = 0x21. 4294967295 is the largest uint32_t and is still accepted. Any time
// before 315532800 is refused.
TEST(TarMembers, GivesDosDatesAndTimes) {
  struct Case {
    uint32_t seconds;
    uint16_t date;
    uint16_t time;
  };
  const std::vector<Case> cases = {
      {315532800, 0x21, 0x0},         // 1980-01-01 00:00:00
      {852076798, 0x219f, 0xbf7d},    // 1996-12-31 23:59:58
      {951827696, 0x285d, 0x645c},    // 2000-02-29 12:34:56
      {1700000000, 0x576e, 0xb1aa},   // 2023-11-14 22:13:20
      {4107542399, 0xf05c, 0xbf7d},   // 2100-02-28 23:59:59
      {4107542400, 0xf061, 0x0},      // 2100-03-01 00:00:00, 2100 has no 29 February
      {4294967295, 0xfc47, 0x3387},   // 2106-02-07 06:28:15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    uint16_t date = 0;
    uint16_t time = 0;
    ASSERT_TRUE(tar_dos_time(c.seconds, &date, &time));
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  uint16_t date;
  uint16_t time;
  EXPECT_FALSE(tar_dos_time(315532799, &date, &time));
  EXPECT_FALSE(tar_dos_time(0, &date, &time));
}

}  // namespace
