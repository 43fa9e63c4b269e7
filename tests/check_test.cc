// INSTALL --check: a set of disks as its holder has it, checked without a
// byte written anywhere: which disk holds each entry, what is missing or
// damaged, whether the disks come in their order, and the bytes needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

std::string noise(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class CheckTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdisks makes the set, with the DOS build's INSTALL.EXE.
    if (!fs::exists(TEST_BUILD_DIR "/libexec/mkdisks/INSTALL.EXE")) GTEST_SKIP() << "no DOS build";
    // Three 720 KB disks: the main program, text, and noise that fills them.
    sandbox_.write("product/QM.EXE", "MZ the main program");
    sandbox_.write("product/README.TXT", "read me\r\n");
    for (int i = 0; i < 6; ++i) sandbox_.write("product/DATA/N" + std::to_string(i) + ".DAT", noise(250000, i));
    const RunResult made = sandbox_.run(TEST_BIN_DIR "/mkdisks",
                                        {"mkdisks", "--title", "Checked", "--dest", "C:\\QM", "--format",
                                         "720K", "product", "set"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    ASSERT_TRUE(sandbox_.exists("set/DISK3.IMG") && !sandbox_.exists("set/DISK4.IMG")) << made.out;
    sandbox_.env["TMPDIR"] = sandbox_.folder("tmp");
    sandbox_.folder("here");
  }

  std::string disk(int number) { return sandbox_.path("set/DISK" + std::to_string(number) + ".IMG"); }

  RunResult check(const std::vector<std::string>& disks) {
    std::vector<std::string> arguments = {installer_binary(), "--check"};
    arguments.insert(arguments.end(), disks.begin(), disks.end());
    return sandbox_.run(installer_binary(), arguments, "", sandbox_.path("here"), 60);
  }

  Sandbox sandbox_;
};

// Each case's disks, what the check says of them and its status; the check
// changes no image, writes nothing where it runs and leaves nothing in
// TMPDIR.
TEST_F(CheckTest, SaysWhetherTheSetWouldInstallAndWritesNothing) {
  // DISK2.IMG with a byte of its archive's first member changed: the DOS
  // stub, then the member's header, then its data.
  std::string damaged = sandbox_.read("set/DISK2.IMG");
  const size_t data_area = 7168;  // 720 KB: boot sector, two FATs, the root
  const size_t stub = fs::file_size(TEST_STUB_DIR "/SFXSTUB.EXE");
  damaged[data_area + stub + 5000] ^= 0x55;
  sandbox_.write("DAMAGED.IMG", damaged);
  const std::string total = std::to_string(19 + 9 + 6 * 250000);
  struct Case {
    const char* what;
    std::vector<std::string> disks;
    int status;
    std::vector<std::string> lines;  // each somewhere in the output
  };
  const std::vector<Case> cases = {
      {"a good set", {disk(1), disk(2), disk(3)}, 0,
       {"Checked, into C:\\QM, from 3 disks:\n", "  +QM.EXE       " + disk(1) + ": 19 bytes\n",
        "  *DATA2.EXE    " + disk(2) + ": intact, ", "  *DATA3.EXE    " + disk(3) + ": intact, ",
        "The installation needs " + total + " bytes.\nThe set would install.\n"}},
      {"a missing disk", {disk(1), disk(2)}, 255,
       {"  *DATA3.EXE    MISSING: on no disk\n", "The set would not install: 1 entry missing.\n"}},
      {"a damaged archive", {disk(1), sandbox_.path("DAMAGED.IMG"), disk(3)}, 255,
       {"  *DATA2.EXE    " + sandbox_.path("DAMAGED.IMG") + ": DAMAGED: ",
        "The set would not install: 1 archive damaged.\n"}},
      {"disks out of order", {disk(1), disk(3), disk(2)}, 255,
       {"  *DATA2.EXE    " + disk(2) + ": intact, ", "  *DATA3.EXE    " + disk(3) + ": intact, ",
        "The set would not install: the disks are out of order; give them as " + disk(1) + " " +
            disk(2) + " " + disk(3) + ".\n"}},
      {"the list's disk not first", {disk(2), disk(1), disk(3)}, 255,
       {"The set would not install: the disks are out of order; give them as " + disk(1) + " " +
        disk(2) + " " + disk(3) + ".\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> images;
    for (const std::string& image : c.disks) images[image] = read_file(image);
    const RunResult checked = check(c.disks);
    EXPECT_EQ(checked.status, c.status) << checked.out << checked.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(checked.out.find(line), std::string::npos) << line << "\n---\n" << checked.out;
    }
    for (const auto& [image, bytes] : images) EXPECT_EQ(read_file(image), bytes) << image;
    EXPECT_TRUE(fs::is_empty(sandbox_.path("here")));
    EXPECT_TRUE(fs::is_empty(sandbox_.path("tmp")));
  }
}

// A program on a disk that holds no archive INSTALL reads is not run to be
// tested (no DOSBox, no host program): the check says so and fails; a copy
// entry's file counts its size; a deletion needs no disk.
TEST_F(CheckTest, RunsNothingFromTheDisks) {
  sandbox_.write("disk/INSTALL.LST", "Folders\r\nC:\\QM\r\n+README.TXT\r\n-OLD.CFG\r\n*TOOL.EXE\r\n");
  sandbox_.write("disk/README.TXT", "0123456789");
  sandbox_.write("disk/TOOL.EXE", "MZ a DOS program and no archive");
  const RunResult checked = check({sandbox_.path("disk")});
  EXPECT_EQ(checked.status, 255) << checked.err;
  EXPECT_NE(checked.out.find("  +README.TXT   " + sandbox_.path("disk") + ": 10 bytes\n"), std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("  -OLD.CFG      deleted from the destination\n"), std::string::npos);
  EXPECT_NE(checked.out.find("  *TOOL.EXE     " + sandbox_.path("disk") +
                             ": not tested: no archive INSTALL reads (ours, ZIP or LZH)\n"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("The installation needs 10 bytes.\nThe set would not install: 1 archive not tested.\n"),
            std::string::npos) << checked.out;
  EXPECT_LT(checked.seconds, 5);
  EXPECT_EQ(sandbox_.tree("disk").size(), 3u);
}

// No list on any disk, and command lines a check does not take.
TEST_F(CheckTest, RefusesWhatItCannotCheck) {
  sandbox_.write("empty/README.TXT", "no list here");
  RunResult checked = check({sandbox_.path("empty")});
  EXPECT_EQ(checked.status, 255);
  EXPECT_NE(checked.out.find("Unable to find file: A:\\INSTALL.LST\n"), std::string::npos) << checked.out;
  checked = check({});
  EXPECT_EQ(checked.status, 255);
  EXPECT_NE(checked.err.find("--check needs the DISKs to check"), std::string::npos) << checked.err;
  checked = check({"--into", sandbox_.path("here"), disk(1)});
  EXPECT_EQ(checked.status, 255);
  EXPECT_NE(checked.err.find("--check installs nothing and takes no --into"), std::string::npos) << checked.err;
}

}  // namespace
