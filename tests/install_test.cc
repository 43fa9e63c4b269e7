#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "tests/harness.h"
#include "tests/run_cases.h"

namespace {

const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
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

struct EndCase {
  const char* what;
  std::string list;
  std::string answer;
  std::string out;
  int status;
};

TEST_F(InstallerTest, EndsWithTheRightMessageAndStatus) {
  const EndCase cases[] = {
      {"no list file", "", "\n", "Unable to find file: A:\\INSTALL.LST\n", 255},
      {"empty list file", "\x1a", "\n", "Empty list file: A:\\INSTALL.LST\n", 255},
      {"title only", "Quelmara\n", "\n",
       "Missing default destination directory in file: A:\\INSTALL.LST\n", 255},
      {"destination is the source", "Q\nC:\\QM\n", "a:\\\n",
       std::string(kPromptLines) + "\nSource directory and Destination directory are the same.\n",
       255},
      {"destination without drive", "Q\nC:\\QM\n", "\\QM\n",
       std::string(kPromptLines) + "\nYou must indicate which drive.\n", 255},
      {"destination typed without drive", "Q\nC:\\QM\n", "QM\n",
       std::string(kPromptLines) + "\nYou must indicate which drive.\n", 255},
      {"destination without backslash", "Q\nC:\\QM\n", "C:\n",
       std::string(kPromptLines) + "\nYou must include the leading \\ (backslash).\n", 255},
      {"destination with slashes", "Q\nC:\\QM\n", "C:/QM\n",
       std::string(kPromptLines) + "\nYou must include the leading \\ (backslash).\n", 255},
      {"destination with a leading blank", "Q\nC:\\QM\n", " C:\\QM\n",
       std::string(kPromptLines) + "\nYou must indicate which drive.\n", 255},
      {"missing parent", "Q\nC:\\QM\n", "C:\\NEW\\SUB\n",
       std::string(kPromptLines) + "Invalid destination. Cannot install there.\n", 255},
      {"unmapped drive", "Q\nC:\\QM\n", "X:\\QM\n",
       std::string(kPromptLines) + "Invalid destination. Cannot install there.\n", 255},
      {"first product", "Q\nC:\\QM\n", "\n", std::string(kPromptLines) + kFirstProduct, 1},
      {"second product", "Q\nD:\\QMX\n", "\n", std::string(kPromptLines) + kSecondProduct, 1},
      {"first product, lower case", "Q\nc:\\qm\n", "\n", std::string(kPromptLines) + kFirstProduct,
       1},
      {"typed directory keeps the product", "Q\nC:\\QM\n", "D:\\QUEL\n",
       std::string(kPromptLines) + kFirstProduct, 1},
      {"end of input keeps the default", "Q\nC:\\QM\n", "",
       std::string(kPromptLines) + kFirstProduct, 1},
  };
  for (const EndCase& c : cases) {
    std::filesystem::remove_all(sandbox_.path("a/INSTALL.LST"));
    if (!c.list.empty()) list(c.list);
    const RunResult result = install(c.answer);
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
  EXPECT_FALSE(sandbox_.exists("c/NEW"));
  EXPECT_TRUE(sandbox_.exists("c/QM"));
  EXPECT_TRUE(sandbox_.exists("d/QMX"));
  EXPECT_TRUE(sandbox_.exists("d/QUEL"));
}

// The table of runs that every platform passes, here on the host programs.
TEST(RunTable, HostPrograms) {
  for (const RunCase& c : run_cases()) {
    Sandbox sandbox;
    for (const auto& [name, content] : run_case_disk()) sandbox.write("a/" + name, content);
    if (c.has_list) sandbox.write("a/INSTALL.LST", c.list);
    sandbox.folder("c");
    for (const auto& [path, content] : c.c_before) {
      std::string host = path;
      for (char& ch : host) ch = ch == '\\' ? '/' : ch;
      sandbox.write("c/" + host, content);
    }
    sandbox.env["DOS_DRIVE_A"] = sandbox.path("a");
    sandbox.env["DOS_DRIVE_C"] = sandbox.path("c");
    sandbox.env["COMSPEC"] = interpreter_binary();
    const RunResult result =
        sandbox.run(installer_binary(), {"A:\\INSTALL.EXE"}, c.answers, sandbox.path("c"));
    EXPECT_EQ(result.out, with_copied_lines(c.out, "        1 file(s) copied\n")) << c.what;
    EXPECT_EQ(result.status, c.status == kEndedByBreak ? 128 + SIGINT : c.status) << c.what;
    std::map<std::string, std::string> c_after;
    for (const auto& [path, content] : sandbox.tree("c")) c_after[table_name(path)] = content;
    EXPECT_EQ(c_after, c.c_after) << c.what;
  }
}

TEST_F(InstallerTest, RefusesToStartWithoutInterpreterOrOnOldSystems) {
  list("Q\nC:\\QM\n");
  const std::string no_interpreter = "COMMAND.com not found. Check your COMSPEC setting.\n";
  sandbox_.env.erase("COMSPEC");
  EXPECT_EQ(install().out, no_interpreter);
  EXPECT_EQ(install().status, 255);
  sandbox_.env["COMSPEC"] = sandbox_.path("NOCOMMAND.COM");
  EXPECT_EQ(install().out, no_interpreter);
  EXPECT_EQ(install().status, 255);
  sandbox_.env["COMSPEC"] = interpreter_binary();
  sandbox_.env["DOS_VERSION"] = "2.11";
  const RunResult old_system = install();
  EXPECT_EQ(old_system.out, "This program requires DOS 3.0 or above.\n");
  EXPECT_EQ(old_system.status, 255);
  EXPECT_FALSE(sandbox_.exists("c/QM"));
}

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

TEST_F(InstallerTest, SourceDiskIsNeverTheDestination) {
  sandbox_.write("a/DISK1/INSTALL.LST", "Q\nC:\\QM\n-README.TXT\n");
  sandbox_.write("a/DISK1/README.TXT", "on the disk");
  sandbox_.folder("a/DISK1/SUB");
  sandbox_.env["DOS_DRIVE_E"] = sandbox_.path("a");
  const char* const typed[] = {"A:\\DISK1", "a:\\disk1\\", "A:\\DISK1\\.",
                               "A:\\DISK1\\SUB\\..", "A:\\DISK1\\..\\DISK1", "E:\\DISK1"};
  for (const char* destination : typed) {
    const RunResult result = sandbox_.run(installer_binary(), {"A:\\DISK1\\INSTALL.EXE"},
                                          destination + std::string("\n"), sandbox_.path("c"));
    EXPECT_EQ(result.out, std::string(kPromptLines) +
                              "\nSource directory and Destination directory are the same.\n")
        << destination;
    EXPECT_EQ(result.status, 255) << destination;
  }
  EXPECT_EQ(sandbox_.read("a/DISK1/README.TXT"), "on the disk");

  // The drive's root from A:\ itself, typed with a dot.
  list("Q\nC:\\QM\n");
  EXPECT_EQ(install("A:\\.\n").out,
            std::string(kPromptLines) + "\nSource directory and Destination directory are the same.\n");
}

TEST_F(InstallerTest, ShowsTheTitleAndDestinationOnTheConsole) {
  list("Quelmara 2.0\nC:\\QM\n");
  const RunResult result = install();
  EXPECT_EQ(result.err,
            "\n\n\n\n\nQuelmara 2.0 will be installed in the directory  C:\\QM \n\r\n\nPress "
            "ENTER to accept this, or enter a different directory: \r");
}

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

TEST_F(InstallerTest, InstallsIntoTheRootOfADrive) {
  list("Q\nC:\\QM\n");
  sandbox_.write("c/QM.EXE", "program");
  const RunResult result = install("C:\\\n");
  EXPECT_EQ(result.out, std::string(kPromptLines) + kFirstProduct);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(sandbox_.read("c/msdos.exe"), "program");
}

TEST_F(InstallerTest, RenamesTheMainProgram) {
  list("Q\nC:\\QM\n");
  sandbox_.write("c/QM/QM.EXE", "new program");
  sandbox_.write("c/QM/MSDOS.EXE", "old program");
  EXPECT_EQ(install().status, 1);
  EXPECT_EQ(sandbox_.tree("c/QM"),
            (std::map<std::string, std::string>{{"msdos.exe", "new program"}}));
}

TEST_F(InstallerTest, MainProgramAlreadyNamedMsdosIsKept) {
  sandbox_.write("a/MSDOS.EXE", "the product's program");
  list("Q\nC:\\MSDOS\n+MSDOS.EXE\n");
  const RunResult result = install();
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(sandbox_.tree("c/MSDOS"),
            (std::map<std::string, std::string>{{"MSDOS.EXE", "the product's program"}}));
}

TEST_F(InstallerTest, MissingProgramFileKeepsTheOldOne) {
  list("Q\nC:\\QM\n");
  sandbox_.write("c/QM/msdos.exe", "old program");
  const RunResult result = install();
  EXPECT_EQ(result.out, std::string(kPromptLines) + kFirstProduct);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(sandbox_.read("c/QM/msdos.exe"), "old program");
}

TEST_F(InstallerTest, ProgramFileNameOfShortAndLongDestinations) {
  list("Q\nC:\\\n");
  sandbox_.write("c/.exe", "root program");
  EXPECT_EQ(install().out, std::string(kPromptLines) + kSecondProduct);
  EXPECT_EQ(sandbox_.read("c/msdos.exe"), "root program");

  list("Q\nD:\\QUELMARA.DIR\n");
  sandbox_.write("d/QUELMARA.DIR/QUELMARA.DIR.exe", "long program");
  EXPECT_EQ(install().status, 1);
  EXPECT_EQ(sandbox_.read("d/QUELMARA.DIR/msdos.exe"), "long program");
}

TEST_F(InstallerTest, LongTitleDoesNotSpillIntoTheDestination) {
  const std::string title(38, 'T');
  list(title + "EXTRA\nD:\\QMX\n");
  const RunResult result = install();
  EXPECT_EQ(result.out, std::string(kPromptLines) + kSecondProduct);
  EXPECT_NE(result.err.find(title + " will be installed in the directory  D:\\QMX \n"),
            std::string::npos);
}

TEST_F(InstallerTest, RefusesAnOverlongListBeforeCreatingAnything) {
  const struct {
    std::string list;
    std::string out;
  } cases[] = {
      {"Q\nC:\\" + std::string(140, 'D') + "\n",
       "Default destination directory longer than 142 characters in file: A:\\INSTALL.LST\n"},
      {"Q\nC:\\QM\n+README.TXT\n+LONGERNAME.TXT\n",
       std::string(kPromptLines) +
           "Entry +LONGERNAME.... longer than 12 characters in file: A:\\INSTALL.LST\n"},
      {"Q\nC:\\QM\n+A\n+B\n+C\n+D\n+E\n+F\n+G\n+H\n+I\n+J\n+K\n+L\n+M\n+N\n+O\n+P\n",
       std::string(kPromptLines) + "More than 15 entries in file: A:\\INSTALL.LST\n"},
  };
  for (const auto& c : cases) {
    list(c.list);
    const RunResult result = install();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 255);
  }
  EXPECT_TRUE(sandbox_.tree("c").empty());
  EXPECT_FALSE(sandbox_.exists("c/QM"));
}

TEST_F(InstallerTest, BlankLinesAreNoEntries) {
  list("Q\nC:\\QM\n\n   \n\n");
  const RunResult result = install();
  EXPECT_EQ(result.out, std::string(kPromptLines) + kFirstProduct);
  EXPECT_EQ(result.status, 1);
}

}  // namespace
