// INSTALL.EXE's memory while the programs it starts run, on a real DOS
// (DOSBox): it holds its code, data, stack and the heap in use and gives the
// rest to the program, a large self-extractor as a rule; its heap grows
// again once the program has ended, and when DOS has nothing left to give,
// the run ends at once with status 255. Each run goes through the host's
// command.com, which starts DOSBox for a DOS program (command/host/), so
// that every run has a DOSBox of its own. MEMORY.EXE and HOLDALL.EXE
// (tests/dos_programs/memory.S) report what DOS has left and what their
// parent holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// The most that INSTALL.EXE may hold while a program it started runs: its
// memory blocks (the program's and its environment's) with their headers.
constexpr long kMostHeld = 40 * 1024;

const char kPromptLines[] = "\n\n";
const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";

// The figures of a MEMORY.TXT, in bytes: the largest block DOS could give,
// and what the program's parent held; -1 where the line is missing.
struct MemoryReport {
  long free = -1;
  long parent = -1;
};

MemoryReport read_report(const std::string& text) {
  MemoryReport report;
  std::istringstream lines(text);
  std::string name;
  long bytes;
  while (lines >> name >> bytes) {
    if (name == "free") report.free = bytes;
    if (name == "parent") report.parent = bytes;
  }
  return report;
}

// The drives A: and C:, with INSTALL.EXE and the memory programs in the
// folder `source_` of A:.
class DosMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a", "c", "tmp"}) sandbox_.folder(folder);
    sandbox_.env = {{"DOS_DRIVE_A", sandbox_.path("a")},
                    {"DOS_DRIVE_C", sandbox_.path("c")},
                    {"TMPDIR", sandbox_.path("tmp")}};
  }

  // Puts INSTALL.EXE, the memory programs and the list file with `entries`
  // into the folder `source` of A: ("" for its root).
  void make_disk(const std::string& source, const std::string& entries) {
    source_ = source.empty() ? "a" : "a/" + source;
    sandbox_.folder(source_);
    fs::copy_file(DOS_BUILD_DIR "/INSTALL.EXE", sandbox_.path(source_ + "/INSTALL.EXE"));
    for (const char* name : {"MEMORY.EXE", "HOLDALL.EXE"}) {
      fs::copy_file(std::string(DOS_PROGRAMS_DIR "/") + name, sandbox_.path(source_ + "/" + name));
    }
    sandbox_.write(source_ + "/INSTALL.LST", "Q\r\nC:\\QM\r\n" + entries);
  }

  // Runs `line` in DOSBox, in C:\, with `input` as its standard input.
  RunResult run_in_dosbox(const std::string& line, const std::string& input = "") {
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", line}, input,
                        sandbox_.path("c"), 60);
  }

  // Runs A:\SOURCE\INSTALL.EXE with `input` as its answers.
  RunResult install(const std::string& input) {
    std::string path = source_.substr(1);
    for (char& c : path) c = c == '/' ? '\\' : c;
    return run_in_dosbox("A:" + path + "\\INSTALL.EXE", input);
  }

  Sandbox sandbox_;
  std::string source_;
};

// The program that INSTALL.EXE starts has all the memory that one started
// directly has, but for INSTALL.EXE's blocks: at most 40 KiB. Before
// INSTALL.EXE gave back what it did not use, it held 65,696 bytes here: its
// whole segment and its environment.
TEST_F(DosMemoryTest, InstallHoldsLittleWhileItsProgramRuns) {
  make_disk("", "*MEMORY.EXE\r\n");
  const RunResult direct = run_in_dosbox("A:\\MEMORY.EXE /eC:\\");
  ASSERT_EQ(direct.status, 0) << direct.out << direct.err;
  const MemoryReport alone = read_report(sandbox_.read("c/MEMORY.TXT"));

  const RunResult installed = install("\n");
  EXPECT_EQ(installed.out, std::string(kPromptLines) + kFirstProduct);
  EXPECT_EQ(installed.status, 1) << installed.err;
  const MemoryReport child = read_report(sandbox_.read("c/QM/MEMORY.TXT"));
  ASSERT_GT(alone.free, 0);
  ASSERT_GT(child.free, 0);

  // No less than its image, which shows that its blocks were found.
  EXPECT_GE(child.parent, static_cast<long>(fs::file_size(DOS_BUILD_DIR "/INSTALL.EXE")));
  EXPECT_LE(child.parent, kMostHeld);
  EXPECT_LE(alone.free - child.free, kMostHeld);
  std::printf("INSTALL.EXE holds %ld bytes while its program runs, which has %ld bytes fewer than "
              "when started directly (%ld against %ld)\n",
              child.parent, alone.free - child.free, child.free, alone.free);
}

// After the program, the copy's command and the line that shows it are
// longer than what the heap held free when the program started (paths deep
// on A: and C:), so the heap grows again. With HOLDALL.EXE, which stays
// resident with all that DOS had left, it cannot: INSTALL.EXE ends at once
// with status 255 ("Not enough memory" on the console, which the batch file
// that runs it does not see), before it writes the command.
TEST_F(DosMemoryTest, HeapGrowsAfterTheProgramOrTheRunEndsCleanly) {
  const std::string source = "D1234567/D1234567/D1234567/D1234567/D1234567";
  const std::string destination = "C:\\D1234567\\D1234567\\D1234567\\D1234567\\D123456";
  const std::string copy_line = "copy A:\\D1234567\\D1234567\\D1234567\\D1234567\\D1234567\\FIRST1.TXT " +
                                destination + "\\FIRST1.TXT\n FIRST1.TXT\n   1 File(s) copied.\n";
  const struct {
    const char* program;
    std::string out;
    int status;
    bool copied;
  } cases[] = {
      {"MEMORY.EXE", kPromptLines + copy_line + kFirstProduct, 1, true},
      {"HOLDALL.EXE", kPromptLines, 255, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    fs::remove_all(sandbox_.path("a"));
    fs::remove_all(sandbox_.path("c"));
    sandbox_.folder("c/D1234567/D1234567/D1234567/D1234567");
    make_disk(source, std::string("*") + c.program + "\r\n+FIRST1.TXT\r\n");
    sandbox_.write(source_ + "/FIRST1.TXT", "1");
    const RunResult result = install(destination + "\n");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status) << result.err;
    const std::string target = "c/D1234567/D1234567/D1234567/D1234567/D123456/";
    EXPECT_TRUE(sandbox_.exists(target + "MEMORY.TXT")) << "the program ran";
    EXPECT_EQ(sandbox_.exists(target + "FIRST1.TXT"), c.copied);
  }
}

}  // namespace
