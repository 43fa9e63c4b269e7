// The installer as a host program: the table of runs that every platform
// passes, and what only a host process shows (its environment, its own path,
// its console without a terminal, pipes and devices, the letter case of host
// folders, two drive letters over one folder).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "tests/harness.h"
#include "tests/images.h"
#include "tests/run_cases.h"

namespace fs = std::filesystem;

namespace {

const char kSecondProduct[] = "\n\nRun SETUP.exe, then use DRUV.bat to start 1 DRUV.\n";
// What the destination prompt writes to standard output.
const char kPromptLines[] = "\n\n";

// Disk A: and hard disk C: (and D:) in a sandbox, with our interpreter.
class InstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("a");
    sandbox_.folder("c");
    sandbox_.folder("d");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["DOS_DRIVE_D"] = sandbox_.path("d");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  void list(const std::string& content) { sandbox_.write("a/INSTALL.LST", content); }

  // Runs the installer as A:\INSTALL.EXE from C:\, answering the prompt.
  RunResult install(const std::string& answer = "\n") {
    return sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, answer, sandbox_.path("c"));
  }

  Sandbox sandbox_;
};

std::string host_path(std::string dos_path) {
  for (char& c : dos_path) c = c == '\\' ? '/' : c;
  return dos_path;
}

// Every file and folder below the sandbox's `relative`, as the table
// describes a drive.
std::map<std::string, std::string> table_tree_of(const Sandbox& sandbox,
                                                 const std::string& relative) {
  std::vector<DriveEntry> entries;
  const fs::path root = sandbox.path(relative);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.push_back({fs::relative(entry.path(), root).string(), entry.is_directory(),
                       entry.is_directory() ? "" : read_file(entry.path().string())});
  }
  return table_tree(entries);
}

// The table of runs that every platform passes, here on the host programs,
// with drive A: a folder, or a FAT image whose bytes no run changes and
// of which nothing goes to the temporary folder.
void run_table(bool from_image) {
  for (const RunCase& c : run_cases()) {
    Sandbox sandbox;
    const std::string source = c.source.empty() ? "" : host_path(c.source) + "/";
    DiskFiles files;
    for (const auto& [name, content] : run_case_disk()) files[source + name] = content;
    if (c.has_list) files[source + "INSTALL.LST"] = c.list;
    for (const auto& [path, content] : files) sandbox.write("a/" + path, content);
    sandbox.folder("c");
    sandbox.folder("tmp");
    for (const auto& [path, content] : c.c_before) sandbox.write("c/" + host_path(path), content);
    const std::string image = sandbox.path("a.img");
    if (from_image) {
      std::string error;
      ASSERT_TRUE(make_fat_image(sandbox, image, {"-f", "1440"}, "", files, &error)) << error;
    }
    sandbox.env["DOS_DRIVE_A"] = from_image ? image : sandbox.path("a");
    sandbox.env["DOS_DRIVE_C"] = sandbox.path("c");
    sandbox.env["COMSPEC"] = interpreter_binary();
    sandbox.env["TMPDIR"] = sandbox.path("tmp");
    switch (c.machine) {
      case Machine::kUsual:
        break;
      case Machine::kNoComspec:
        sandbox.env.erase("COMSPEC");
        break;
      case Machine::kComspecNamesNoFile:
        sandbox.env["COMSPEC"] = sandbox.path("NOCOMMAND.COM");
        break;
      case Machine::kDos2:
        sandbox.env["DOS_VERSION"] = "2.11";
        break;
    }
    const std::map<std::string, std::string> disk = sandbox.tree("a");
    const std::string image_before = from_image ? read_file(image) : "";
    const std::string installer = c.source.empty() ? "A:\\INSTALL.EXE"
                                                   : "A:\\" + c.source + "\\INSTALL.EXE";
    const RunResult result =
        sandbox.run(installer_binary(), {installer}, c.answers, sandbox.path("c"));
    EXPECT_EQ(result.out, with_copied_lines(c.out, "        1 file(s) copied\n")) << c.what;
    EXPECT_EQ(result.status, c.status == kEndedByBreak ? 128 + SIGINT : c.status) << c.what;
    EXPECT_EQ(table_tree_of(sandbox, "c"), c.c_after) << c.what;
    EXPECT_EQ(sandbox.tree("a"), disk) << c.what << ": the distribution disk is never written";
    if (from_image) {
      EXPECT_EQ(read_file(image), image_before) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(sandbox.path("tmp"))) << c.what;
  }
}

TEST(RunTable, HostPrograms) { run_table(false); }

TEST(RunTable, HostProgramsFromAnImage) { run_table(true); }

// How the host reads DOS_VERSION, which stands for the system's version.
TEST_F(InstallerTest, ReadsTheSystemVersionSafely) {
  list("Q\nC:\\QM\n");
  const struct {
    const char* version;
    bool accepted;
  } cases[] = {
      {"3.30", true},        {"3", true},    {"10.0", true},   {"2.11", false},
      {"4294967299", false}, {"x", false},   {"3x", false},    {"-5", false},
      {"99999999999999999999.0", false},
  };
  for (const auto& c : cases) {
    sandbox_.env["DOS_VERSION"] = c.version;
    const RunResult result = install();
    EXPECT_EQ(result.status, c.accepted ? 1 : 255) << c.version;
    if (!c.accepted) {
      EXPECT_EQ(result.out, "This program requires DOS 3.0 or above.\n") << c.version;
    }
  }
}

TEST_F(InstallerTest, ListFileMustBeARegularFile) {
  ASSERT_EQ(mkfifo(sandbox_.path("a/INSTALL.LST").c_str(), 0644), 0);
  const RunResult fifo = install();
  EXPECT_EQ(fifo.out, "Error opening file: A:\\INSTALL.LST\n");
  EXPECT_EQ(fifo.status, 255);
  EXPECT_FALSE(fifo.timed_out);

  std::filesystem::remove(sandbox_.path("a/INSTALL.LST"));
  if (mknod(sandbox_.path("a/INSTALL.LST").c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  const RunResult device = install();
  EXPECT_EQ(device.out, "Error opening file: A:\\INSTALL.LST\n");
  EXPECT_EQ(device.status, 255);
  EXPECT_FALSE(device.timed_out);
}

// Another drive letter mapped to the same host folder names the source
// too; the spellings on one drive are rows of the run table.
TEST_F(InstallerTest, SourceDiskIsNeverTheDestinationByAnotherDrive) {
  sandbox_.write("a/DISK1/INSTALL.LST", "Q\nC:\\QM\n-README.TXT\n");
  sandbox_.write("a/DISK1/README.TXT", "on the disk");
  sandbox_.env["DOS_DRIVE_E"] = sandbox_.path("a");
  const RunResult result = sandbox_.run(installer_binary(), {"A:\\DISK1\\INSTALL.EXE"},
                                        "E:\\DISK1\n", sandbox_.path("c"));
  EXPECT_EQ(result.out, std::string(kPromptLines) +
                            "\nSource directory and Destination directory are the same.\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(sandbox_.read("a/DISK1/README.TXT"), "on the disk");
}

// Without a terminal, a host program's console is its standard error.
TEST_F(InstallerTest, ShowsTheTitleAndDestinationOnTheConsole) {
  list("Quelmara 2.0\nC:\\QM\n");
  const RunResult result = install();
  EXPECT_EQ(result.err,
            "\n\n\n\n\nQuelmara 2.0 will be installed in the directory  C:\\QM \n\r\n\nPress "
            "ENTER to accept this, or enter a different directory: \r");
}

// The installer's own DOS path comes from the host path it was started by.
TEST_F(InstallerTest, FindsTheListFileByItsOwnName) {
  std::filesystem::copy_file(installer_binary(), sandbox_.path("a/SETUP2.EXE"));
  sandbox_.write("a/SETUP2.LST", "Q\nD:\\QMX\n");
  list("Q\nC:\\QM\n");
  const RunResult result =
      sandbox_.run(sandbox_.path("a/SETUP2.EXE"), {sandbox_.path("a/SETUP2.EXE")}, "\n",
                   sandbox_.path("c"));
  EXPECT_EQ(result.out, std::string(kPromptLines) + kSecondProduct);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(sandbox_.exists("d/QMX"));
  EXPECT_FALSE(sandbox_.exists("c/QM"));
}

// Host folders keep the letter case of names: the program keeps its
// spelling, and is not renamed onto itself as msdos.exe.
TEST_F(InstallerTest, MainProgramAlreadyNamedMsdosIsKept) {
  sandbox_.write("a/MSDOS.EXE", "the product's program");
  list("Q\nC:\\MSDOS\n+MSDOS.EXE\n");
  const RunResult result = install();
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(sandbox_.tree("c/MSDOS"),
            (std::map<std::string, std::string>{{"MSDOS.EXE", "the product's program"}}));
}

}  // namespace
