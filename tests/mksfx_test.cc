// The builder of self-extracting programs: every failure is reported before
// or instead of a program, and an existing program is replaced only by a
// complete new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

class MksfxTest : public testing::Test {
 protected:
  RunResult build(const std::string& stub, const std::string& out,
                  const std::vector<std::string>& files) {
    std::vector<std::string> arguments = {"mksfx", "--stub", stub, out};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return sandbox_.run(TEST_BIN_DIR "/mksfx", arguments);
  }

  // Every entry of the folder, links as links, with what it holds.
  std::map<std::string, std::string> listing(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.path(folder))) {
      const std::string name = fs::relative(entry.path(), sandbox_.path(folder)).string();
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        entries[name] = read_file(entry.path().string());
      } else {
        entries[name] = "folder";
      }
    }
    return entries;
  }

  Sandbox sandbox_;
};

TEST_F(MksfxTest, FailedBuildLeavesEverythingAsItWas) {
  const std::string stub = TEST_BIN_DIR "/sfxstub";
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.write("src/other/readme.txt", "another read me");
  sandbox_.write("out/DATA.EXE", "older program");
  fs::copy_file(stub, sandbox_.path("out/STUB"));
  fs::create_symlink("../src/README.TXT", sandbox_.path("out/LINK.EXE"));
  const std::string out = sandbox_.path("out/DATA.EXE");
  const std::string readme = sandbox_.path("src/README.TXT");
  const std::string other = sandbox_.path("src/other/readme.txt");
  const struct {
    const char* what;
    std::string stub;
    std::string out;
    std::vector<std::string> files;
    std::vector<std::string> named;  // in the message
  } cases[] = {
      {"missing input", stub, out, {readme, sandbox_.path("src/NONE.TXT")}, {"src/NONE.TXT"}},
      {"folder input", stub, out, {readme, sandbox_.path("src/other")}, {"src/other"}},
      {"read error", stub, out, {readme, "/proc/self/mem"}, {"/proc/self/mem"}},
      // Its size says 0 bytes, but it holds more: it changed, as far as the
      // builder can tell.
      {"content longer than its size", stub, out, {"/proc/version"}, {"/proc/version"}},
      // Its size says 4096 bytes, but it holds a few.
      {"content shorter than its size", stub, out, {"/sys/kernel/uevent_seqnum"},
       {"/sys/kernel/uevent_seqnum"}},
      {"missing stub", sandbox_.path("NOSTUB"), out, {readme}, {"NOSTUB"}},
      {"one stored name", stub, out, {readme, other}, {readme, other}},
      {"output is an input", stub, readme, {readme}, {"is also the input " + readme}},
      {"output is an input spelled otherwise", stub, sandbox_.path("src/../src/./README.TXT"),
       {readme}, {"is also the input " + readme}},
      {"output is a link to an input", stub, sandbox_.path("out/LINK.EXE"), {readme},
       {"is also the input " + readme}},
      {"output is the stub", sandbox_.path("out/STUB"), sandbox_.path("out/../out/STUB"), {readme},
       {"is also the input " + sandbox_.path("out/STUB")}},
  };
  const auto src = listing("src");
  const auto outputs = listing("out");
  for (const auto& c : cases) {
    const RunResult result = build(c.stub, c.out, c.files);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.err.rfind("mksfx: ", 0), 0u) << c.what << ": " << result.err;
    for (const std::string& named : c.named) {
      EXPECT_NE(result.err.find(named), std::string::npos) << c.what << ": " << result.err;
    }
    EXPECT_EQ(listing("src"), src) << c.what;
    EXPECT_EQ(listing("out"), outputs) << c.what;
  }
}

// A link as output stays a link: the file it names is replaced, by a
// complete program with the usual permission bits.
TEST_F(MksfxTest, BuildReplacesTheFileALinkNames) {
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.write("disk/DATA.EXE", "older program");
  sandbox_.folder("out");
  fs::create_symlink("../disk/DATA.EXE", sandbox_.path("out/LINK.EXE"));
  const mode_t old_umask = umask(027);
  const RunResult built =
      build(TEST_BIN_DIR "/sfxstub", sandbox_.path("out/LINK.EXE"), {sandbox_.path("src/README.TXT")});
  umask(old_umask);
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(fs::read_symlink(sandbox_.path("out/LINK.EXE")), "../disk/DATA.EXE");
  const auto disk = listing("disk");
  EXPECT_EQ(disk.size(), 1u);
  EXPECT_EQ(disk.count("DATA.EXE"), 1u);
  struct stat info;
  ASSERT_EQ(stat(sandbox_.path("disk/DATA.EXE").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  sandbox_.folder("c");
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk");
  sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
  const RunResult extracted = sandbox_.run(sandbox_.path("disk/DATA.EXE"),
                                           {sandbox_.path("disk/DATA.EXE"), "/eC:\\"});
  EXPECT_EQ(extracted.out, "  Extracting C:\\README.TXT\n");
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(sandbox_.tree("c"), sandbox_.tree("src"));
}

// A DOS archive program stores its members uncompressed, and the host reads
// it too: the host's stub with such a payload, and the host's command
// interpreter running the DOS program itself, which it extracts natively.
TEST_F(MksfxTest, DosProgramsStoreTheirMembersAndTheHostReadsThem) {
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.write("src/MAPS.DAT", std::string(3000, 'm'));
  const std::vector<std::string> files = {sandbox_.path("src/README.TXT"),
                                          sandbox_.path("src/MAPS.DAT")};
  const std::string lines = "  Extracting C:\\README.TXT\n  Extracting C:\\MAPS.DAT\n";
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk");
  sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
  sandbox_.env["COMSPEC"] = interpreter_binary();
  sandbox_.folder("disk");

  std::vector<std::string> arguments = {"mksfx", "--dos", "--stub", TEST_BIN_DIR "/sfxstub",
                                        sandbox_.path("disk/HOST.EXE")};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const RunResult built = sandbox_.run(TEST_BIN_DIR "/mksfx", arguments);
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string program = read_file(sandbox_.path("disk/HOST.EXE"));
  const size_t stub_size = read_file(TEST_BIN_DIR "/sfxstub").size();
  ASSERT_GT(program.size(), stub_size + 512 + 3000);
  EXPECT_EQ(program.compare(stub_size + 257, 5, "ustar"), 0) << "the payload is no plain tar";
  EXPECT_NE(program.find(std::string(3000, 'm')), std::string::npos);
  sandbox_.folder("c");
  const RunResult extracted = sandbox_.run(sandbox_.path("disk/HOST.EXE"),
                                           {sandbox_.path("disk/HOST.EXE"), "/eC:\\"});
  EXPECT_EQ(extracted.out, lines);
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(sandbox_.tree("c"), sandbox_.tree("src"));

  // The DOS stub, found beside the builder's folder, is there when clang
  // built the DOS programs.
  const std::string dos_stub = TEST_BIN_DIR "/../dos/SFXSTUB.EXE";
  if (!fs::exists(dos_stub)) GTEST_SKIP() << "no DOS stub was built";
  arguments = {"mksfx", "--dos", sandbox_.path("disk/DATA.EXE")};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const RunResult built_for_dos = sandbox_.run(TEST_BIN_DIR "/mksfx", arguments);
  ASSERT_EQ(built_for_dos.status, 0) << built_for_dos.err;
  EXPECT_EQ(read_file(sandbox_.path("disk/DATA.EXE")).compare(0, read_file(dos_stub).size(),
                                                               read_file(dos_stub)),
            0);
  fs::remove_all(sandbox_.path("c"));
  sandbox_.folder("c");
  const RunResult run = sandbox_.run(interpreter_binary(), {"command.com", "/c", "A:\\DATA.EXE /eC:\\"},
                                     "", sandbox_.path("c"));
  EXPECT_EQ(run.out, lines);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(sandbox_.tree("c"), sandbox_.tree("src"));
}

}  // namespace
