/*
 * Tests of run_command, the file calls and the version read from system.h, all against drives
 * mapped onto sandbox folders through drive_layer. The fixture maps A: and C:, makes A: current
 * and points COMSPEC at the test interpreter; each test then changes COMSPEC or PATH to see how
 * the interpreter is found. The results the tests expect are the interpreter's exit status, -1
 * when nothing is started, and the DOS drive and directory as the caller sees them afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "drives/drives.h"
#include "system/system.h"
#include "tests/harness.h"

namespace {

// Drives A: and C: in a sandbox, with COMSPEC and PATH set for the test and
// put back afterwards.
class RunCommandTest : public testing::Test {
 protected:
  // PATH is saved before any test changes it, since setenv alters the whole test process and
  // TearDown must put it back.
  void SetUp() override {
    saved_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
    sandbox_.write("a/SRC.TXT", "source");
    drive_layer().map_drive('A', {sandbox_.path("a")});
    drive_layer().map_drive('C', {sandbox_.folder("c")});
    drive_layer().set_current_drive('A');
    setenv("COMSPEC", interpreter_binary().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // A copy command of exactly `length` characters.
  static std::string copy_command_of_length(size_t length) {
    // The prefix is 19 characters ("copy " 5, "A:\SRC.TXT" 10, a blank, "C:\" 3), so `length` must
    // be at least 19 and the N's that follow form the destination name.
    std::string command = "copy A:\\SRC.TXT C:\\";
    return command + std::string(length - command.size(), 'N');
  }

  Sandbox sandbox_;
  std::string saved_path_;
};

TEST_F(RunCommandTest, RunsTheInterpreterAndGivesItsStatus) {
  EXPECT_TRUE(command_interpreter_present());
  EXPECT_EQ(run_command("copy A:\\SRC.TXT C:\\DST.TXT"), 0);
  EXPECT_EQ(sandbox_.read("c/DST.TXT"), "source");
  EXPECT_EQ(run_command("copy A:\\NONE.TXT C:\\DST.TXT"), 1);
}

// 121 characters still run and create a file whose name is the 102 N's after the 19-character
// prefix; at 122 run_command returns -1 and no file appears.
TEST_F(RunCommandTest, CommandsOver121CharactersStartNothing) {
  const std::string longest = copy_command_of_length(121);
  EXPECT_EQ(run_command(longest), 0);
  EXPECT_TRUE(sandbox_.exists("c/" + longest.substr(19)));
  const std::string too_long = copy_command_of_length(122);
  EXPECT_EQ(run_command(too_long), -1);
  EXPECT_FALSE(sandbox_.exists("c/" + too_long.substr(19)));
}

TEST_F(RunCommandTest, MissingComspecIsNotPresent) {
  setenv("COMSPEC", sandbox_.path("NOCOMMAND.COM").c_str(), 1);
  EXPECT_FALSE(command_interpreter_present());
  unsetenv("COMSPEC");
  EXPECT_FALSE(command_interpreter_present());
}

// The PATH has a missing folder and an empty entry before bin; with no COMMAND.COM yet nothing
// starts, and once the link exists the same command runs.
TEST_F(RunCommandTest, WithoutComspecCommandComIsFoundOnPath) {
  unsetenv("COMSPEC");
  setenv("PATH", ("/nonexistent::" + sandbox_.folder("bin")).c_str(), 1);
  EXPECT_EQ(run_command("copy A:\\SRC.TXT C:\\DST.TXT"), -1);
  ASSERT_EQ(symlink(interpreter_binary().c_str(), sandbox_.path("bin/COMMAND.COM").c_str()), 0);
  EXPECT_EQ(run_command("copy A:\\SRC.TXT C:\\DST.TXT"), 0);
  EXPECT_TRUE(sandbox_.exists("c/DST.TXT"));
}

TEST_F(RunCommandTest, ComspecNamingAMissingFileFallsBackToTheCurrentDirectory) {
  setenv("COMSPEC", sandbox_.path("NOCOMMAND.COM").c_str(), 1);
  setenv("PATH", "/nonexistent", 1);
  ASSERT_EQ(symlink(interpreter_binary().c_str(), sandbox_.path("a/command.com").c_str()), 0);
  EXPECT_EQ(run_command("copy SRC.TXT C:\\DST.TXT"), 0);
  EXPECT_TRUE(sandbox_.exists("c/DST.TXT"));
}

// A bare drive command changes the caller's current drive; unmapped E: gives status 1 and leaves
// C: current.
TEST_F(RunCommandTest, DriveChangeHoldsForTheCaller) {
  EXPECT_EQ(run_command("C:"), 0);
  EXPECT_EQ(drive_layer().current_drive(), 'C');
  EXPECT_EQ(run_command("E:"), 1);
  EXPECT_EQ(drive_layer().current_drive(), 'C');
}

// The lower-case directory given is reported in upper case, and the relative HERE.TXT is found
// because the child starts in that directory.
TEST_F(RunCommandTest, ChildRunsInTheCurrentDosDirectory) {
  sandbox_.write("a/DISK1/HERE.TXT", "here");
  ASSERT_TRUE(change_directory("A:\\disk1"));
  EXPECT_EQ(current_directory(), "A:\\DISK1");
  EXPECT_EQ(run_command("copy HERE.TXT C:\\"), 0);
  EXPECT_EQ(sandbox_.read("c/HERE.TXT"), "here");
}

// make_directory refuses an existing folder, a missing parent, the root and an unmapped drive;
// rename_file refuses an existing target or missing source, and delete_file refuses a folder.
TEST(Files, FollowTheDosRules) {
  Sandbox sandbox;
  drive_layer().map_drive('C', {sandbox.folder("c")});
  drive_layer().set_current_drive('C');
  EXPECT_TRUE(make_directory("C:\\QM"));
  EXPECT_FALSE(make_directory("C:\\QM"));
  EXPECT_FALSE(make_directory("C:\\NEW\\SUB"));
  EXPECT_FALSE(make_directory("C:\\"));
  EXPECT_FALSE(make_directory("Q:\\QM"));
  EXPECT_TRUE(change_directory("C:\\qm"));
  EXPECT_EQ(current_directory(), "C:\\QM");
  EXPECT_FALSE(change_directory("C:\\NEW\\SUB"));
  EXPECT_EQ(current_directory(), "C:\\QM");
  sandbox.write("c/QM/QM.EXE", "program");
  sandbox.write("c/QM/OLD.EXE", "old");
  EXPECT_TRUE(file_exists("qm.exe"));
  EXPECT_FALSE(rename_file("QM.EXE", "OLD.EXE"));
  EXPECT_FALSE(rename_file("NONE.EXE", "msdos.exe"));
  EXPECT_TRUE(rename_file("QM.EXE", "msdos.exe"));
  EXPECT_EQ(sandbox.read("c/QM/msdos.exe"), "program");
  EXPECT_TRUE(delete_file("C:\\QM\\OLD.EXE"));
  EXPECT_FALSE(delete_file("C:\\QM\\OLD.EXE"));
  EXPECT_FALSE(delete_file("C:\\QM"));
  EXPECT_TRUE(file_exists("C:\\QM"));
}

// Without DOS_VERSION the major version is 5; otherwise it is the number before the dot.
TEST(SystemVersion, ComesFromDosVersion) {
  unsetenv("DOS_VERSION");
  EXPECT_EQ(system_major_version(), 5);
  setenv("DOS_VERSION", "2.11", 1);
  EXPECT_EQ(system_major_version(), 2);
  setenv("DOS_VERSION", "3.30", 1);
  EXPECT_EQ(system_major_version(), 3);
  unsetenv("DOS_VERSION");
}

}  // namespace
