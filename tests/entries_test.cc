// The entry actions as host processes run them; the installer's logic of
// the entries is tested on the in-memory system and in the run table.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/harness.h"

namespace {

const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";
const char kPromptLines[] = "\n\n";

std::string disk_prompt(const std::string& directory, const std::string& name) {
  return directory + " does not contain " + name +
         ". \nPlease change disks and strike any key; or ^C to cancel.\n";
}

// A two-disk product in drive A: (a disk changer) and hard disk C:.
class EntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("disk1");
    sandbox_.folder("disk2");
    sandbox_.folder("c");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk1") + ":" + sandbox_.path("disk2");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  void list(const std::string& entries) {
    sandbox_.write("disk1/INSTALL.LST", "Quelmara\nC:\\QM\n" + entries);
  }

  // The probe is a host program: the user allows such programs on disks.
  void install_probe(const std::string& relative) {
    std::filesystem::copy_file(TEST_BIN_DIR "/probe", sandbox_.path(relative));
    sandbox_.env["DOS_HOST_PROGRAMS"] = "1";
  }

  RunResult install(const std::string& input = "\n", const std::string& argument_zero = "A:\\INSTALL.EXE",
                    const std::string& cwd = "c") {
    return sandbox_.run(installer_binary(), {argument_zero}, input, sandbox_.path(cwd));
  }

  // The names in the sandbox's own folder, apart from the harness's files.
  std::set<std::string> top_level() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_.path(""))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".run", 0) != 0) names.insert(name);
    }
    return names;
  }

  Sandbox sandbox_;
};

// The archive is a host program here: what it is handed (argument zero,
// command tail, working folder) only a real process shows.
TEST_F(EntriesTest, InstallsAcrossTwoDisks) {
  list("+README.TXT\n*DATA.EXE\n+QM.EXE\n");
  sandbox_.write("disk1/README.TXT", "read me\n");
  install_probe("disk2/DATA.EXE");
  sandbox_.write("disk2/QM.EXE", "main program");
  const RunResult result = install("\nx");
  EXPECT_EQ(result.out, std::string(kPromptLines) +
                            "copy A:\\README.TXT C:\\QM\\README.TXT\n        1 file(s) copied\n" +
                            disk_prompt("A:\\", "DATA.EXE") +
                            "arg0=A:\\DATA.EXE\narg1=/eC:\\QM\ncwd=" + sandbox_.path("c/QM") +
                            "\n" + "copy A:\\QM.EXE C:\\QM\\QM.EXE\n        1 file(s) copied\n" +
                            kFirstProduct);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{
                                       {"README.TXT", "read me\n"}, {"msdos.exe", "main program"}}));
}

// Started by its bare name, the installer's source is the host folder it
// runs in, as a DOS directory.
TEST_F(EntriesTest, SourceFromCurrentDirectoryOrInstallerPathGivesTheSameCopy) {
  sandbox_.write("disk1/DISK1/INSTALL.LST", "Quelmara\nC:\\QM\n+README.TXT\n");
  sandbox_.write("disk1/DISK1/README.TXT", "read me\n");
  const std::string expected = std::string(kPromptLines) +
                               "copy A:\\DISK1\\README.TXT C:\\QM\\README.TXT\n"
                               "        1 file(s) copied\n" +
                               kFirstProduct;
  const RunResult from_current = install("\n", "INSTALL", "disk1/DISK1");
  EXPECT_EQ(from_current.out, expected);
  EXPECT_EQ(from_current.status, 1);
  const RunResult from_path = install("\n", "A:\\DISK1\\INSTALL.EXE");
  EXPECT_EQ(from_path.out, expected);
  EXPECT_EQ(from_path.status, 1);
}

// COMSPEC names a host program that is not our interpreter; the memory
// system's interpreter always does the copy it is given.
TEST_F(EntriesTest, CopyThatTheInterpreterDidNotDoIsAnError) {
  list("+README.TXT\n");
  sandbox_.write("disk1/README.TXT", "read me\n");
  // Without and with an older file of that name in the destination, one of
  // them as long as the new one: only a complete new copy counts, and the
  // older file stays as it was, with nothing beside it.
  for (const char* older : {"", "old\n", "old one\n"}) {
    std::map<std::string, std::string> files;
    if (*older != '\0') files["README.TXT"] = older;
    for (const char* interpreter : {"/bin/true", "/bin/false"}) {
      for (const auto& [name, content] : files) sandbox_.write("c/QM/" + name, content);
      sandbox_.env["COMSPEC"] = interpreter;
      const RunResult result = install("\n");
      EXPECT_EQ(result.out, std::string(kPromptLines) +
                                "copy A:\\README.TXT C:\\QM\\README.TXT\nError copying file...\n" +
                                kErrorsNoted)
          << interpreter << " " << older;
      EXPECT_EQ(result.status, 255) << interpreter << " " << older;
      EXPECT_EQ(sandbox_.tree("c/QM"), files) << interpreter << " " << older;
    }
  }
}

// Names that a shell would take for commands; DOS's COMMAND.COM would take
// ">OUT" for a redirection, so this is no row of the run table.
TEST_F(EntriesTest, HostileNamesStayInsideTheirDrives) {
  const char* const names[] = {"A&B.TXT", "$(id)", ">OUT", "A;B|C", "`id`"};
  std::string entries;
  for (const char* name : names) {
    sandbox_.write(std::string("disk1/") + name, name);
    entries += std::string("+") + name + "\n";
  }
  sandbox_.write("KEEP", "outside");
  list(entries);
  const std::set<std::string> before = top_level();
  const RunResult result = install("\n");
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(top_level(), before);
  EXPECT_EQ(sandbox_.read("KEEP"), "outside");
  std::map<std::string, std::string> installed;
  for (const char* name : names) installed[std::string("QM/") + name] = name;
  EXPECT_EQ(sandbox_.tree("c"), installed);
}

}  // namespace
