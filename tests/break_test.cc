// Signals sent to the installer by another program (no terminal) while a
// child works for it: the child gets them too, and nothing outlives the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/harness.h"
#include "tests/terminal.h"

namespace {

namespace fs = std::filesystem;

// The process this test started last and that still runs (the harness's
// child), or 0.
pid_t child_of_this_test() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 1));
    std::string state;
    long parent = 0;
    if (fields >> state >> parent && parent == getpid() && state != "Z") {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return 0;
}

class BreakTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("a");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.folder("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  struct BreakRun {
    RunResult result;
    pid_t installer = 0;  // 0 when `ready` never held
    int left_running = 0;  // processes of its session alive after it ended
  };

  // Runs the installer, answering Enter at the prompt, and sends it
  // `signal_number` once `ready` holds for its process, which leads a
  // session of its own.
  BreakRun install_and_signal(int signal_number, const std::function<bool(pid_t)>& ready) {
    std::atomic<pid_t> signalled{0};
    std::thread sender([&] {
      const double end = monotonic_seconds() + 10;
      while (monotonic_seconds() < end) {
        const pid_t pid = child_of_this_test();
        if (pid > 0 && ready(pid)) {
          signalled = pid;
          kill(pid, signal_number);
          return;
        }
        usleep(1000);
      }
    });
    BreakRun run;
    run.result = sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, "\n", sandbox_.path("c"));
    sender.join();
    run.installer = signalled;
    if (run.installer > 0) {
      run.left_running = processes_in_session(run.installer);
      // Nothing of the run may outlive the test, whatever the outcome.
      kill(-run.installer, SIGKILL);
    }
    return run;
  }

  Sandbox sandbox_;
};

const struct {
  const char* what;
  int signal_number;
} kBreaks[] = {
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
    {"SIGINT sent by kill", SIGINT},
};

TEST_F(BreakTest, SignalDuringACopyEndsTheCopyToo) {
  const uintmax_t size = uintmax_t{512} << 20;
  std::ofstream(sandbox_.path("a/BIG.DAT"));
  fs::resize_file(sandbox_.path("a/BIG.DAT"), size);
  sandbox_.write("a/INSTALL.LST", "Q\nC:\\QM\n+BIG.DAT\n");
  // Break off once the interpreter has started writing.
  const auto copying = [&](pid_t) {
    if (!fs::exists(sandbox_.path("c/QM"))) return false;
    for (const auto& entry : fs::directory_iterator(sandbox_.path("c/QM"))) {
      if (entry.path().filename().string().rfind(".copy-", 0) == 0) return true;
    }
    return false;
  };
  for (const auto& b : kBreaks) {
    sandbox_.write("c/QM/BIG.DAT", "old version");
    const BreakRun run = install_and_signal(b.signal_number, copying);
    ASSERT_NE(run.installer, 0) << b.what << ": the copy never started\n" << run.result.out;
    EXPECT_EQ(run.result.status, 128 + b.signal_number) << b.what << "\n" << run.result.out;
    EXPECT_EQ(run.left_running, 0) << b.what;
    std::map<std::string, uintmax_t> left;
    for (const auto& entry : fs::directory_iterator(sandbox_.path("c/QM"))) {
      left[entry.path().filename().string()] = fs::file_size(entry.path());
    }
    EXPECT_EQ(left, (std::map<std::string, uintmax_t>{{"BIG.DAT", 11}})) << b.what;
    if (left["BIG.DAT"] == 11) {
      EXPECT_EQ(sandbox_.read("c/QM/BIG.DAT"), "old version") << b.what;
    }
    fs::remove_all(sandbox_.path("c/QM"));
  }
}

TEST_F(BreakTest, SignalReachesAProgramTheInterpreterStarted) {
  fs::copy_file(TEST_BIN_DIR "/stall", sandbox_.path("a/STALL.EXE"));
  sandbox_.env["DOS_HOST_PROGRAMS"] = "1";
  sandbox_.write("a/INSTALL.LST", "Q\nC:\\QM\n*STALL.EXE\n");
  // The installer, the interpreter and the program it started.
  const auto all_running = [](pid_t installer) { return processes_in_session(installer) == 3; };
  for (const auto& b : kBreaks) {
    const BreakRun run = install_and_signal(b.signal_number, all_running);
    ASSERT_NE(run.installer, 0) << b.what << ": the program never started\n" << run.result.out;
    EXPECT_EQ(run.result.status, 128 + b.signal_number) << b.what << "\n" << run.result.out;
    EXPECT_LT(run.result.seconds, 10) << b.what;
    EXPECT_EQ(run.left_running, 0) << b.what;
  }
}

}  // namespace
