// How the programs start when their caller leaves them a hostile process
// state: standard descriptors closed, SIGCHLD ignored.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness.h"

namespace {

const char kCompleted[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";

class StartTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("c");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
    // Blank lines past the first read of the list file, so that a prompt
    // that reads the list file's descriptor finds them instead of its end.
    sandbox_.write("a/INSTALL.LST",
                   "Q\nC:\\QM\n*DATA.EXE\n+README.TXT\n" + std::string(8192, ' ') + "\n");
    sandbox_.write("a/README.TXT", std::string(4096, 'r'));
    sandbox_.write("src/HELP.TXT", std::string(4096, 'h'));
    const RunResult built = sandbox_.run(TEST_BIN_DIR "/mksfx", {"mksfx", sandbox_.path("a/DATA.EXE"),
                                                                 sandbox_.path("src/HELP.TXT")});
    EXPECT_EQ(built.status, 0) << built.err;
  }

  // Runs the installer as A:\INSTALL.EXE through hostile_start with `how`.
  RunResult install(std::vector<std::string> how) {
    how.insert(how.begin(), "hostile_start");
    how.push_back(installer_binary());
    how.push_back("A:\\INSTALL.EXE");
    return sandbox_.run(TEST_BIN_DIR "/hostile_start", how, "\n", sandbox_.path("c"));
  }

  Sandbox sandbox_;
};

TEST_F(StartTest, ClosedStandardDescriptorsTakeNoFileTheirPlace) {
  const std::vector<std::vector<std::string>> cases = {
      {"--close", "0"},
      {"--close", "1"},
      {"--close", "2"},
      {"--close", "0", "--close", "1", "--close", "2"},
  };
  for (const std::vector<std::string>& how : cases) {
    std::filesystem::remove_all(sandbox_.path("c/QM"));
    const RunResult result = install(how);
    const std::string what = how.size() == 2 ? how[1] : "all";
    EXPECT_EQ(result.status, 1) << what << "\n" << result.out;
    EXPECT_EQ(sandbox_.tree("c/QM"),
              (std::map<std::string, std::string>{{"README.TXT", sandbox_.read("a/README.TXT")},
                                                  {"HELP.TXT", sandbox_.read("src/HELP.TXT")}}))
        << what;
    EXPECT_EQ(sandbox_.read("a/INSTALL.LST").size(), 8192u + 31u) << what;
  }
}

TEST_F(StartTest, IgnoredChildSignalStillLetsChildrenBeWaitedFor) {
  const RunResult result = install({"--ignore-sigchld"});
  EXPECT_EQ(result.out.substr(result.out.size() - (sizeof kCompleted - 1)), kCompleted)
      << result.out;
  EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(sandbox_.read("c/QM/HELP.TXT"), sandbox_.read("src/HELP.TXT"));
}

}  // namespace
