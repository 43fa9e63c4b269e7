// The names of LZH members, judged as the archive holds them: in the
// filename field of levels 0 and 1 and in the path and filename headers of
// levels 1 and 2. A name that leaves the target refuses the whole archive
// before anything is written, as a ZIP's or our own archive's does; the LZH
// library would otherwise fold ".." into the target. No archiver stores such
// names, so the archives are written here byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// The extended header that holds a member's file name, and the one that holds
// its folders, each name followed by 0xFF.
constexpr char kFileHeader = 0x01;
constexpr char kPathHeader = 0x02;

void put_little_endian(std::string* out, size_t value, int count) {
  for (int i = 0; i < count; ++i) *out += static_cast<char>(value >> (8 * i));
}

uint16_t crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// How a member's header spells its name.
struct LzhName {
  int level;                          // 0, 1 or 2
  std::string field;                  // the filename field of levels 0 and 1
  std::vector<std::string> extended;  // extended headers (levels 1 and 2): type, then data
};

// The chain of extended headers: each one's size (with the size of the next)
// before it, and a size of 0 at the end.
std::string extended_chain(const std::vector<std::string>& headers) {
  std::string chain;
  for (const std::string& header : headers) {
    put_little_endian(&chain, header.size() + 2, 2);
    chain += header;
  }
  put_little_endian(&chain, 0, 2);
  return chain;
}

// A member stored uncompressed ("-lh0-") under `name`, with `data`.
std::string lzh_member(const LzhName& name, const std::string& data) {
  const std::string chain = extended_chain(name.extended);
  std::string fields = "-lh0-";
  // Level 1 counts its extended headers but the first size into the packed size.
  put_little_endian(&fields, data.size() + (name.level == 1 ? chain.size() - 2 : 0), 4);
  put_little_endian(&fields, data.size(), 4);
  put_little_endian(&fields, 0, 4);  // time
  fields += '\x20';
  fields += static_cast<char>(name.level);
  if (name.level == 2) {
    put_little_endian(&fields, crc16(data), 2);
    fields += 'M';
    std::string header;
    put_little_endian(&header, 2 + fields.size() + chain.size(), 2);
    return header + fields + chain + data;
  }
  fields += static_cast<char>(name.field.size());
  fields += name.field;
  put_little_endian(&fields, crc16(data), 2);
  std::string rest;
  if (name.level == 1) {
    fields += 'M';
    fields += chain.substr(0, 2);
    rest = chain.substr(2);
  }
  int sum = 0;
  for (unsigned char byte : fields) sum += byte;
  return std::string(1, static_cast<char>(fields.size())) + static_cast<char>(sum & 0xff) + fields +
         rest + data;
}

// A DOS program with the LZH archive of `members` appended: an MZ header the
// LZH road never runs.
std::string lzh_program(const std::vector<std::string>& members) {
  std::string program = "MZ" + std::string(510, '\0');
  for (const std::string& member : members) program += member;
  return program + std::string(1, '\0');
}

// The entries below `folder`, of any kind, by relative path.
std::set<std::string> entries_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

class LzhNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("a");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    // Without DOSBox on the path, a program that missed the LZH road fails
    // at once instead of running.
    sandbox_.env["PATH"] = sandbox_.folder("bin");
  }

  // Runs A:\DATA.EXE, the LZH archive of `members`, into C:\QM, which holds
  // OLD.TXT.
  RunResult extract(const std::vector<std::string>& members) {
    fs::remove_all(sandbox_.path("c"));
    sandbox_.write("c/QM/OLD.TXT", "old");
    sandbox_.write("a/DATA.EXE", lzh_program(members));
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", "A:\\DATA.EXE /eC:\\QM"}, "",
                        sandbox_.path("c"));
  }

  Sandbox sandbox_;
};

std::string path_header(const std::string& folders) { return kPathHeader + folders; }
std::string file_header(const std::string& name) { return kFileHeader + name; }

TEST_F(LzhNamesTest, ANameThatLeavesTheTargetRefusesTheWholeArchive) {
  const struct {
    const char* what;
    LzhName name;
    std::string refused;  // the name as the refusal gives it
  } cases[] = {
      {"level 0, ..\\", {0, "..\\X.TXT", {}}, "../X.TXT"},
      {"level 0, down and up twice", {0, "A/../../X.TXT", {}}, "A/../../X.TXT"},
      {"level 0, a drive", {0, "C:\\X.TXT", {}}, "C:/X.TXT"},
      {"level 0, a drive without a root", {0, "C:X.TXT", {}}, "C:X.TXT"},
      {"level 0, the root", {0, "\\X.TXT", {}}, "/X.TXT"},
      {"level 1, .. in the path header", {1, "X.TXT", {path_header("..\xff")}}, "../X.TXT"},
      {"level 1, .. in the filename field after a path header",
       {1, "..\\..\\X.TXT", {path_header("SUB\xff")}}, "SUB/../../X.TXT"},
      {"level 2, down and up twice in the path header",
       {2, "", {path_header("A\xff..\xff..\xff"), file_header("X.TXT")}}, "A/../../X.TXT"},
      {"level 2, .. in the filename header", {2, "", {file_header("../X.TXT")}}, "../X.TXT"},
      {"level 2, ..\\ in the filename header", {2, "", {file_header("..\\X.TXT")}}, "../X.TXT"},
      {"level 2, the root in the path header",
       {2, "", {path_header("\xff"), file_header("X.TXT")}}, "/X.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = extract({lzh_member({0, "GOOD.TXT", {}}, "good"), lzh_member(c.name, "x")});
    EXPECT_EQ(result.out, "Refused " + c.refused + ": it leads outside C:\\QM\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(entries_in(sandbox_.path("c")), (std::set<std::string>{"QM", "QM/OLD.TXT"}));
    EXPECT_EQ(sandbox_.read("c/QM/OLD.TXT"), "old");
    EXPECT_EQ(entries_in(sandbox_.path("a")), std::set<std::string>{"DATA.EXE"});
    EXPECT_FALSE(sandbox_.exists("X.TXT"));
  }
}

// Names that stay inside come out as the archive holds them at every level:
// folders from the filename field and from the path header, and capitals
// as stored (the library lowers names it finds all in capitals).
TEST_F(LzhNamesTest, NamesThatStayInsideComeOutAsStored) {
  const RunResult result = extract({
      lzh_member({0, "SUB\\FIELD.TXT", {}}, "0"),
      lzh_member({1, "ONE.TXT", {path_header("SUB\xff" "DEEP\xff")}}, "1"),
      lzh_member({2, "", {path_header("SUB\xff"), file_header("Mixed.Txt")}}, "2"),
  });
  EXPECT_EQ(result.out,
            "  Extracting C:\\QM\\SUB\\FIELD.TXT\n  Extracting C:\\QM\\SUB\\DEEP\\ONE.TXT\n"
            "  Extracting C:\\QM\\SUB\\Mixed.Txt\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"OLD.TXT", "old"},
                                                                       {"SUB/FIELD.TXT", "0"},
                                                                       {"SUB/DEEP/ONE.TXT", "1"},
                                                                       {"SUB/Mixed.Txt", "2"}}));
}

}  // namespace
