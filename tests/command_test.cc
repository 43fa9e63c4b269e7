#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "tests/harness.h"

namespace {

class InterpreterTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.write("a/README.TXT", "read me\n");
    sandbox_.folder("c/QM");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
  }

  // Runs "command.com /c LINE" with C:\ as the current directory.
  RunResult run(const std::string& line) {
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", line}, "",
                        sandbox_.path("c"));
  }

  void install_probe(const std::string& relative) {
    std::filesystem::copy_file(TEST_BIN_DIR "/probe", sandbox_.path(relative));
  }

  Sandbox sandbox_;
};

TEST_F(InterpreterTest, CopiesAFileKeepingItsTime) {
  struct utimbuf old_time = {1000000000, 1000000000};
  ASSERT_EQ(utime(sandbox_.path("a/README.TXT").c_str(), &old_time), 0);
  const RunResult result = run("copy A:\\README.TXT C:\\QM\\README.TXT");
  EXPECT_EQ(result.out, "        1 file(s) copied\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(sandbox_.read("c/QM/README.TXT"), "read me\n");
  struct stat info;
  ASSERT_EQ(stat(sandbox_.path("c/QM/README.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
  EXPECT_EQ(sandbox_.tree("c/QM").size(), 1u) << "no temporary file is left";
}

TEST_F(InterpreterTest, CopiesIntoADirectoryAndReplacesAnOldFile) {
  sandbox_.write("c/QM/README.TXT", "an older and longer text\n");
  const RunResult result = run("copy a:\\readme.txt c:\\qm");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"README.TXT", "read me\n"}}));
}

TEST_F(InterpreterTest, RefusesWhatCannotBeCopied) {
  struct Case {
    const char* line;
    const char* out;
  };
  const Case cases[] = {
      {"copy A:\\NONE.TXT C:\\QM", "File not found - A:\\NONE.TXT\n        0 file(s) copied\n"},
      {"copy A:\\ C:\\QM", "File not found - A:\\\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT A:\\readme.txt",
       "File cannot be copied onto itself\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT A:\\", "File cannot be copied onto itself\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT C:\\NEW\\SUB\\X.TXT",
       "File creation error - C:\\NEW\\SUB\\X.TXT\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT Q:\\X.TXT", "Invalid drive specification\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT", "Required parameter missing\n"},
      {"copy A:\\README.TXT C:\\ C:\\QM", "Too many parameters - C:\\QM\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.line);
    EXPECT_EQ(result.out, c.out) << c.line;
    EXPECT_EQ(result.status, 1) << c.line;
  }
  EXPECT_EQ(sandbox_.read("a/README.TXT"), "read me\n");
  EXPECT_EQ(sandbox_.tree("a").size(), 1u);
  EXPECT_TRUE(sandbox_.tree("c").empty());
}

TEST_F(InterpreterTest, ChangesToMappedDrivesOnly) {
  EXPECT_EQ(run("A:").status, 0);
  EXPECT_EQ(run("c:").status, 0);
  const RunResult result = run("E:");
  EXPECT_EQ(result.out, "Invalid drive specification\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(InterpreterTest, RunsAProgramWithItsArgumentsAndStatus) {
  install_probe("a/PROBE.EXE");
  const RunResult result = run("A:\\probe one  two exit=7");
  EXPECT_EQ(result.out, "arg0=A:\\PROBE.EXE\narg1=one\narg2=two\narg3=exit=7\ncwd=" +
                            sandbox_.path("c") + "\n");
  EXPECT_EQ(result.status, 7);
}

TEST_F(InterpreterTest, FindsABareNameInTheCurrentDirectory) {
  install_probe("c/TOOL.COM");
  EXPECT_EQ(run("tool exit=3").status, 3);
  EXPECT_EQ(run("TOOL.COM").status, 0);
  const RunResult missing = run("A:\\TOOL");
  EXPECT_EQ(missing.out, "Bad command or file name\n");
  EXPECT_EQ(missing.status, 1);
}

TEST_F(InterpreterTest, ShellSyntaxIsPlainText) {
  install_probe("c/PROBE.EXE");
  const RunResult result = run("probe a;touch${IFS}X & b|c >OUT `id` $(id)");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "arg0=C:\\PROBE.EXE\narg1=a;touch${IFS}X\narg2=&\narg3=b|c\narg4=>OUT\n"
                        "arg5=`id`\narg6=$(id)\ncwd=" + sandbox_.path("c") + "\n");
  const RunResult not_a_program = run("touch X; echo hi > OUT");
  EXPECT_EQ(not_a_program.out, "Bad command or file name\n");
  EXPECT_EQ(not_a_program.status, 1);
  EXPECT_EQ(sandbox_.tree("c").size(), 1u) << "nothing but the probe";
  EXPECT_FALSE(sandbox_.exists("X"));
  EXPECT_FALSE(sandbox_.exists("OUT"));
}

}  // namespace
