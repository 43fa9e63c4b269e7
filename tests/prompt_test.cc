#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness.h"
#include "tests/terminal.h"

namespace {

const char kQuestion[] = "Press ENTER to accept this, or enter a different directory: ";
const char kFirstProduct[] = "Run SETUP.exe, then use QM.bat to start Quelmara.";

// The installer on a real terminal, with disk A: and hard disk C:.
class PromptTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.write("a/INSTALL.LST", "Quelmara 2.0\nC:\\QM\n+README.TXT\n");
    sandbox_.write("a/README.TXT", "read me\n");
    sandbox_.folder("c");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  std::unique_ptr<TerminalRun> start(const std::string& output_file = "") {
    auto run = std::make_unique<TerminalRun>(installer_binary(),
                                             std::vector<std::string>{"A:\\INSTALL.EXE"},
                                             sandbox_.env, sandbox_.path("c"), output_file);
    EXPECT_TRUE(run->wait_for(kQuestion)) << run->output();
    EXPECT_TRUE(run->wait_for_key_input());
    return run;
  }

  // Types `line` and Enter at the prompt and returns the exit status.
  int answer(const std::string& line) {
    auto run = start();
    run->type(line + "\r");
    return run->wait_exit();
  }

  Sandbox sandbox_;
};

TEST_F(PromptTest, ShowsTitleAndDirectoryOnTheSixthLine) {
  auto run = start();
  const Screen& screen = run->screen();
  for (int row = 0; row < 5; ++row) EXPECT_EQ(screen.row(row), "") << row;
  EXPECT_EQ(screen.row(5), "Quelmara 2.0 will be installed in the directory  C:\\QM ");
  EXPECT_EQ(screen.row(6), "");
  EXPECT_EQ(screen.row(7), "");
  EXPECT_EQ(screen.row(8), kQuestion);
  EXPECT_EQ(screen.cursor_row(), 8);
  EXPECT_EQ(screen.cursor_column(), static_cast<int>(sizeof kQuestion - 1));
  run->type("\r");
  EXPECT_EQ(run->wait_exit(), 1);
  EXPECT_EQ(sandbox_.read("c/QM/README.TXT"), "read me\n");
}

TEST_F(PromptTest, EmptyTitleStillShowsTheSentence) {
  sandbox_.write("a/INSTALL.LST", "\nC:\\QM\n");
  auto run = start();
  EXPECT_EQ(run->screen().row(5), " will be installed in the directory  C:\\QM ");
}

TEST_F(PromptTest, TypedDirectoriesAreNormalised) {
  sandbox_.folder("d");
  sandbox_.env["DOS_DRIVE_D"] = sandbox_.path("d");
  EXPECT_EQ(answer("C:\\GAMES"), 1);
  EXPECT_TRUE(sandbox_.exists("c/GAMES/README.TXT"));
  EXPECT_EQ(answer("d:\\longername"), 1);
  EXPECT_TRUE(sandbox_.exists("d/longerna/README.TXT"));
  EXPECT_EQ(answer("C:\\QM.DIRX"), 1);
  EXPECT_TRUE(sandbox_.exists("c/QM.DIR/README.TXT"));
  EXPECT_EQ(answer("C:\\QM\\"), 1);
  EXPECT_TRUE(sandbox_.exists("c/QM/README.TXT"));

  auto slashes = start();
  slashes->type("C:/QM\r");
  EXPECT_EQ(slashes->wait_exit(), 255);
  EXPECT_NE(slashes->output().find("You must include the leading \\ (backslash)."),
            std::string::npos);
  auto blank = start();
  blank->type(" C:\\QM\r");
  EXPECT_EQ(blank->wait_exit(), 255);
  EXPECT_NE(blank->output().find("You must indicate which drive."), std::string::npos);
}

TEST_F(PromptTest, LineHoldsSeventySixCharactersAndBackspaceEdits) {
  auto run = start();
  run->type(std::string(77, 'X'));
  ASSERT_TRUE(run->wait_for("\a"));
  EXPECT_EQ(run->screen().row(8) + run->screen().row(9), kQuestion + std::string(76, 'X'));
  EXPECT_EQ(run->screen().bells(), 1);
  run->type(std::string(76, '\x7f') + "C:\\GAMESX\b\r");
  EXPECT_EQ(run->wait_exit(), 1);
  EXPECT_TRUE(sandbox_.exists("c/GAMES/README.TXT"));
}

TEST_F(PromptTest, RedirectedOutputKeepsThePromptOnTheScreen) {
  const std::string file = sandbox_.path("out.txt");
  auto run = start(file);
  run->type("\r");
  EXPECT_EQ(run->wait_exit(), 1);
  EXPECT_EQ(run->screen().row(5), "Quelmara 2.0 will be installed in the directory  C:\\QM ");
  EXPECT_EQ(sandbox_.read("out.txt"),
            "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\n        1 file(s) copied\n\n\n" +
                std::string(kFirstProduct) + "\n");
}

TEST_F(PromptTest, CtrlCAtThePromptRestoresTheTerminal) {
  auto run = start();
  run->type("C:\\ELSE\x03");
  EXPECT_EQ(run->wait_exit(), 128 + SIGINT);
  EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now()));
  EXPECT_EQ(processes_in_session(run->pid()), 0);
  EXPECT_FALSE(sandbox_.exists("c/QM"));
  EXPECT_FALSE(sandbox_.exists("c/ELSE"));
}

TEST_F(PromptTest, CtrlCAtTheDiskPromptRestoresTheTerminal) {
  sandbox_.write("a/INSTALL.LST", "Quelmara\nC:\\QM\n+DISK2.TXT\n");
  auto run = start();
  run->type("\r");
  ASSERT_TRUE(run->wait_for("strike any key"));
  run->type("\x03");
  EXPECT_EQ(run->wait_exit(), 128 + SIGINT);
  EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now()));
  EXPECT_EQ(processes_in_session(run->pid()), 0);
}

TEST_F(PromptTest, CtrlCDuringACopyLeavesNothingBehind) {
  // A large file keeps the interpreter copying for a while; the missing
  // second file keeps the run from ending on its own.
  sandbox_.write("a/INSTALL.LST", "Quelmara\nC:\\QM\n+BIG.DAT\n+DISK2.TXT\n");
  const off_t size = 512 << 20;
  ASSERT_EQ(truncate(sandbox_.path("a/README.TXT").c_str(), 0), 0);
  std::filesystem::resize_file(sandbox_.path("a/README.TXT"), size);
  std::filesystem::rename(sandbox_.path("a/README.TXT"), sandbox_.path("a/BIG.DAT"));
  auto run = start();
  run->type("\r");
  ASSERT_TRUE(run->wait_for("copy A:\\BIG.DAT C:\\QM\\BIG.DAT"));
  // Break off once the interpreter has started writing.
  const auto copying = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_.path("c/QM"))) {
      if (entry.path().filename().string().rfind(".copy-", 0) == 0) return true;
    }
    return false;
  };
  for (int i = 0; i < 5000 && !copying(); ++i) usleep(1000);
  ASSERT_TRUE(copying());
  run->type("\x03");
  EXPECT_EQ(run->wait_exit(), 128 + SIGINT);
  EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now()));
  EXPECT_EQ(processes_in_session(run->pid()), 0);
  for (const auto& [name, content] : sandbox_.tree("c/QM")) {
    EXPECT_EQ(name, "BIG.DAT") << "no temporary file is left";
    EXPECT_EQ(content.size(), static_cast<size_t>(size)) << "no truncated file";
  }
}

}  // namespace
