/*
 * End-to-end tests of the installer launched as A:\INSTALL.EXE, reading an INSTALL.LST whose lines
 * are a title, a default directory and "+" entries naming files to copy. Most tests run it on a
 * terminal through TerminalRun, type keys once it waits for input, and check the screen, the exit
 * status, the terminal settings and the files left under C:. Others pipe the answers through
 * Sandbox::run. Drives reach the installer through DOS_DRIVE_ variables, and C: is emptied between
 * cases so each starts afresh.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness.h"
#include "tests/terminal.h"

namespace {

// The cursor column after the question is its length, sizeof less the terminating NUL.
const char kQuestion[] = "Press ENTER to accept this, or enter a different directory: ";
// The closing line printed after a completed install, checked at the end of redirected output.
const char kFirstProduct[] = "Run SETUP.exe, then use QM.bat to start Quelmara.";

// The installer on a real terminal, with disk A: and hard disk C:.
class PromptTest : public testing::Test {
 protected:
  // Drives go to the child through environment variables, not the in-process drive_layer, because
  // the installer runs as a separate program.
  void SetUp() override {
    sandbox_.write("a/INSTALL.LST", "Quelmara 2.0\nC:\\QM\n+README.TXT\n");
    sandbox_.write("a/README.TXT", "read me\n");
    sandbox_.folder("c");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  // Returns only once the question is shown and the installer is waiting for keys, so typed keys
  // never arrive before the prompt reads them.
  std::unique_ptr<TerminalRun> start(
      const std::string& output_file = "",
      TerminalRun::Launch launch = TerminalRun::Launch::kSessionLeader) {
    auto run = std::make_unique<TerminalRun>(installer_binary(),
                                             std::vector<std::string>{"A:\\INSTALL.EXE"},
                                             sandbox_.env, sandbox_.path("c"), output_file, launch);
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

// Rows 0 to 4 are blank, and row 5 puts two blanks before the directory and one after it; status 1
// is what a completed install gives in these tests.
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

// With an empty title the sentence starts with its blank.
TEST_F(PromptTest, EmptyTitleStillShowsTheSentence) {
  sandbox_.write("a/INSTALL.LST", "\nC:\\QM\n");
  auto run = start();
  EXPECT_EQ(run->screen().row(5), " will be installed in the directory  C:\\QM ");
}

// The typed directory is cut as split_path cuts it: longername becomes longerna, QM.DIRX becomes
// QM.DIR, and the trailing backslash is dropped.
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
  // DOS drops the blanks at a name's end, and finds the folder again by the
  // name typed; the copy command then parts at the blanks, as on DOS.
  EXPECT_EQ(answer("C:\\QUEL   "), 255);
  EXPECT_TRUE(std::filesystem::is_directory(sandbox_.path("c/QUEL")));
  EXPECT_FALSE(sandbox_.exists("c/QUEL   "));
  EXPECT_TRUE(std::filesystem::is_empty(sandbox_.path("c/QUEL")));

  // A forward slash after the drive and a leading blank each fail with their own message and
  // status 255.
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

// The question is 60 characters and the line takes 76 more, wrapping onto row 9; the 77th key
// rings the bell and is dropped, and both DEL and backspace erase one character.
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

// With standard output sent to a file, the prompt still reaches the terminal, while the copy lines
// and the closing line go to the file.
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

// Ctrl-C ends with 128 + SIGINT, restores the terminal settings, leaves no process in the session
// and makes no folder, not even the default C:\QM.
TEST_F(PromptTest, CtrlCAtThePromptRestoresTheTerminal) {
  auto run = start();
  run->type("C:\\ELSE\x03");
  EXPECT_EQ(run->wait_exit(), 128 + SIGINT);
  EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now()));
  EXPECT_EQ(processes_in_session(run->pid()), 0);
  EXPECT_FALSE(sandbox_.exists("c/QM"));
  EXPECT_FALSE(sandbox_.exists("c/ELSE"));
}

// DISK2.TXT is missing from A:, so Enter leads to the disk prompt, where Ctrl-C must clean up just
// as at the first prompt.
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
  // 512 << 20 is 536870912 bytes; truncating to zero and then resizing gives a zero-filled file of
  // that size, which is then renamed BIG.DAT.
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
  // Polls every millisecond, up to 5000 times, for a file starting ".copy-" in C:\QM, the
  // interpreter's file in progress.
  for (int i = 0; i < 5000 && !copying(); ++i) usleep(1000);
  ASSERT_TRUE(copying());
  run->type("\x03");
  EXPECT_EQ(run->wait_exit(), 128 + SIGINT);
  EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now()));
  EXPECT_EQ(processes_in_session(run->pid()), 0);
  // After the break C:\QM may be empty, but anything in it must be the finished BIG.DAT at full
  // size.
  for (const auto& [name, content] : sandbox_.tree("c/QM")) {
    EXPECT_EQ(name, "BIG.DAT") << "no temporary file is left";
    EXPECT_EQ(content.size(), static_cast<size_t>(size)) << "no truncated file";
  }
}

// The screen's row without the blanks that erasing leaves at its end.
std::string shown(const Screen& screen, int row) {
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased and "" is returned.
  std::string text = screen.row(row);
  return text.erase(text.find_last_not_of(' ') + 1);
}

// Cursor and function keys are swallowed whole, Left erases one character like backspace, and Tab
// is echoed as a blank but kept as a tab, which makes the name refused.
TEST_F(PromptTest, KeySequencesEditTheLineAsDosDoes) {
  const struct {
    const char* what;
    std::string keys;
    std::string destination;  // as the copy command names it; empty when refused
    std::string echo;         // the typed line as the screen shows it
  } cases[] = {
      {"Up is ignored", "C:\\GAMES\x1b[A", "C:\\GAMES", "C:\\GAMES"},
      {"Down is ignored", "C:\\GA\x1b[BMES", "C:\\GAMES", "C:\\GAMES"},
      {"Right is ignored", "C:\\GAMES\x1b[C", "C:\\GAMES", "C:\\GAMES"},
      {"Home is ignored", "\x1b[HC:\\GAMES", "C:\\GAMES", "C:\\GAMES"},
      {"Home of a vt220 is ignored", "C:\\\x1b[1~GAMES", "C:\\GAMES", "C:\\GAMES"},
      {"F1 is ignored", "C:\\GAMES\x1bOP", "C:\\GAMES", "C:\\GAMES"},
      {"F5 is ignored", "C:\\GAMES\x1b[15~", "C:\\GAMES", "C:\\GAMES"},
      {"Ctrl-Left is ignored", "C:\\GAMES\x1b[1;5D", "C:\\GAMES", "C:\\GAMES"},
      {"Left erases", "C:\\GAMESXY\x1b[D\x1b[D", "C:\\GAMES", "C:\\GAMES"},
      {"Left in application mode erases", "C:\\GAMESX\x1bOD", "C:\\GAMES", "C:\\GAMES"},
      // Typed and shown as a blank; DOS refuses it in a name.
      {"Tab is a character", "C:\\GA\tMES", "", "C:\\GA MES"},
  };
  for (const auto& c : cases) {
    auto run = start();
    run->type(c.keys + "\r");
    const bool refused = c.destination.empty();
    EXPECT_EQ(run->wait_exit(), refused ? 255 : 1) << c.what << "\n" << run->output();
    EXPECT_NE(run->output().find(refused ? "Invalid destination. Cannot install there."
                                         : "copy A:\\README.TXT " + c.destination +
                                               "\\README.TXT"),
              std::string::npos)
        << c.what << "\n" << run->output();
    EXPECT_EQ(shown(run->screen(), 8), kQuestion + c.echo) << c.what;
    // C: is rebuilt empty after each case so one case's folders cannot satisfy the next.
    std::filesystem::remove_all(sandbox_.path("c"));
    sandbox_.folder("c");
  }
}

TEST_F(PromptTest, EscAloneDiscardsTheLine) {
  auto run = start();
  run->type("C:\\ELSE\x1b");
  // Nothing follows the Escape: it is the Esc key, not a key's sequence.
  std::string erased;
  // "C:\ELSE" is seven characters, each erased by backspace, blank, backspace, which leaves seven
  // blanks after the question with the cursor back at its end.
  for (int i = 0; i < 7; ++i) erased += "\b \b";
  ASSERT_TRUE(run->wait_for(erased)) << run->output();
  EXPECT_EQ(run->screen().row(8), kQuestion + std::string(7, ' '));
  EXPECT_EQ(run->screen().cursor_column(), static_cast<int>(sizeof kQuestion - 1));
  run->type("C:\\GAMES\r");
  EXPECT_EQ(run->wait_exit(), 1);
  EXPECT_EQ(shown(run->screen(), 8), kQuestion + std::string("C:\\GAMES"));
  EXPECT_TRUE(sandbox_.exists("c/GAMES/README.TXT"));
  EXPECT_FALSE(sandbox_.exists("c/ELSE"));
}

// The number of times `text` is in `output`.
int times_in(const std::string& output, const std::string& text) {
  int times = 0;
  // Searching on from the end of each match counts only matches that do not overlap.
  for (size_t at = 0; (at = output.find(text, at)) != std::string::npos; at += text.size()) {
    ++times;
  }
  return times;
}

// Once the program goes on, its prompt is shown again: the shell has written
// its own lines meanwhile.
TEST_F(PromptTest, StoppedAtAPromptTheTerminalIsTheShells) {
  // The installer is stopped at either prompt by Ctrl-Z, by SIGTSTP or by SIGSTOP, then continued
  // and finished; its terminal settings must match the ones from before the run.
  enum class Stop { kCtrlZ, kSigtstp, kSigstop };
  const struct {
    const char* what;
    bool at_disk_prompt;
    Stop stop;
  } cases[] = {
      {"Ctrl-Z at the destination prompt", false, Stop::kCtrlZ},
      {"Ctrl-Z at the disk prompt", true, Stop::kCtrlZ},
      {"SIGTSTP at the disk prompt", true, Stop::kSigtstp},
      // SIGSTOP cannot be caught; the shell then puts its own settings back.
      {"SIGSTOP at the destination prompt", false, Stop::kSigstop},
  };
  // As the terminal shows standard output.
  const std::string disk_prompt =
      "A:\\ does not contain DISK2.TXT. \r\nPlease change disks and strike any key; or ^C to "
      "cancel.\r\n";
  for (const auto& c : cases) {
    sandbox_.write("a/INSTALL.LST",
                   c.at_disk_prompt ? "Q\nC:\\QM\n+DISK2.TXT\n" : "Q\nC:\\QM\n+README.TXT\n");
    std::filesystem::remove(sandbox_.path("a/DISK2.TXT"));
    // Launched as a job, the installer gets a foreground process group apart from the process that
    // launched it, so signals go to the installer alone.
    auto run = start("", TerminalRun::Launch::kJob);
    if (c.at_disk_prompt) {
      run->type("\r");
      ASSERT_TRUE(run->wait_for("strike any key")) << c.what;
      ASSERT_TRUE(run->wait_for_key_input()) << c.what;
    } else {
      run->type("C:\\GA");
      ASSERT_TRUE(run->wait_for(kQuestion + std::string("C:\\GA"))) << c.what;
    }
    const pid_t installer = run->foreground_group();
    ASSERT_NE(installer, run->pid()) << c.what;
    if (c.stop == Stop::kCtrlZ) run->type("\x1a");
    if (c.stop == Stop::kSigtstp) kill(installer, SIGTSTP);
    if (c.stop == Stop::kSigstop) kill(installer, SIGSTOP);
    ASSERT_TRUE(wait_until_stopped(installer)) << c.what;
    // After SIGSTOP the installer cannot restore the terminal, so the test puts the old settings
    // back as the shell would; the catchable stops must already have restored them.
    if (c.stop == Stop::kSigstop) {
      run->set_settings(run->settings_before());
    } else {
      EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now())) << c.what;
    }

    // DISK2.TXT appears while the installer is stopped; on SIGCONT the disk prompt is printed a
    // second time.
    sandbox_.write("a/DISK2.TXT", "disk 2");
    kill(installer, SIGCONT);
    if (c.at_disk_prompt) {
      // The program waits for the key that the prompt asks for, though the
      // file is there by now.
      ASSERT_TRUE(run->wait_for(disk_prompt + disk_prompt)) << c.what << "\n" << run->output();
      EXPECT_EQ(times_in(run->output(), disk_prompt), 2) << c.what;
      ASSERT_TRUE(run->wait_for_key_input()) << c.what;
      EXPECT_FALSE(sandbox_.exists("c/QM/DISK2.TXT")) << c.what;
      run->type("x");
      EXPECT_EQ(run->wait_exit(), 1) << c.what;
      EXPECT_EQ(sandbox_.read("c/QM/DISK2.TXT"), "disk 2") << c.what;
    } else {
      // The question and the line as typed, from the start of the row.
      ASSERT_TRUE(run->wait_for("\r" + std::string(kQuestion) + "C:\\GA"))
          << c.what << "\n" << run->output();
      ASSERT_TRUE(run->wait_for_key_input()) << c.what;
      run->type("MES");
      ASSERT_TRUE(run->wait_for("C:\\GAMES")) << c.what;
      run->type("\r");
      EXPECT_EQ(run->wait_exit(), 1) << c.what;
      EXPECT_EQ(shown(run->screen(), 8), kQuestion + std::string("C:\\GAMES")) << c.what;
      EXPECT_TRUE(sandbox_.exists("c/GAMES/README.TXT")) << c.what;
    }
    // Whichever stop was used, the settings after the finished run match those before it.
    EXPECT_TRUE(same_settings(run->settings_before(), run->settings_now())) << c.what;
    std::filesystem::remove_all(sandbox_.path("c/QM"));
    std::filesystem::remove_all(sandbox_.path("c/GAMES"));
  }
}

TEST_F(PromptTest, PipedAnswersActAsTypedOnes) {
  sandbox_.folder("disk2");
  sandbox_.write("disk3/THREE.TXT", "3");
  // A: is given three folders joined by colons; THREE.TXT is only in the third, so two disk
  // prompts come before it is found, and input that runs out first ends with 255.
  const std::string three_disks =
      sandbox_.path("a") + ":" + sandbox_.path("disk2") + ":" + sandbox_.path("disk3");
  const struct {
    const char* what;
    std::string input;
    const char* entries;
    int status;
    int disk_prompts;
    std::map<std::string, std::string> installed;  // the files left in C:
  } cases[] = {
      {"CR ends the line", "C:\\GAMES\r+more", "+README.TXT\n", 1, 0,
       {{"GAMES/README.TXT", "read me\n"}}},
      {"CR LF at the destination prompt is one Enter", "\r\nx", "+THREE.TXT\n", 255, 2, {}},
      {"CR LF at the disk prompt is one key", "\n\r\n", "+THREE.TXT\n", 255, 2, {}},
      {"keys after CR LF count", "\r\nxy", "+THREE.TXT\n", 1, 2, {{"QM/THREE.TXT", "3"}}},
      {"Ctrl-C at the destination prompt", "C:\\GAMES\x03\n", "+README.TXT\n", 128 + SIGINT, 0,
       {}},
      {"Ctrl-C at the disk prompt", "\n\x03xy", "+THREE.TXT\n", 128 + SIGINT, 1, {}},
      {"a key's sequence is ignored", "C:\\GAMES\x1b[A\n", "+README.TXT\n", 1, 0,
       {{"GAMES/README.TXT", "read me\n"}}},
      {"Esc discards the line", "C:\\ELSE\x1b" "C:\\GAMES\n", "+README.TXT\n", 1, 0,
       {{"GAMES/README.TXT", "read me\n"}}},
  };
  // The three folders are set after the fixture, so every case below sees them; INSTALL.LST is
  // rewritten per case in the first folder.
  sandbox_.env["DOS_DRIVE_A"] = three_disks;
  for (const auto& c : cases) {
    sandbox_.write("a/INSTALL.LST", std::string("Q\nC:\\QM\n") + c.entries);
    const RunResult result =
        sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, c.input, sandbox_.path("c"));
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.out;
    int prompts = 0;
    for (size_t at = 0; (at = result.out.find("strike any key", at)) != std::string::npos; ++at) {
      ++prompts;
    }
    EXPECT_EQ(prompts, c.disk_prompts) << c.what << "\n" << result.out;
    // An empty map means nothing at all was installed in C:.
    EXPECT_EQ(sandbox_.tree("c"), c.installed) << c.what;
    std::filesystem::remove_all(sandbox_.path("c"));
    sandbox_.folder("c");
  }
}

}  // namespace
