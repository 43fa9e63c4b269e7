#include <dirent.h>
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

TEST_F(EntriesTest, PromptRepeatsUntilTheFileIsThere) {
  sandbox_.env["DOS_DRIVE_A"] += ":" + sandbox_.path("disk3");
  list("+THREE.TXT\n");
  sandbox_.write("disk3/THREE.TXT", "3");
  const RunResult result = install("\nxy");
  EXPECT_EQ(result.out, std::string(kPromptLines) + disk_prompt("A:\\", "THREE.TXT") +
                            disk_prompt("A:\\", "THREE.TXT") +
                            "copy A:\\THREE.TXT C:\\QM\\THREE.TXT\n        1 file(s) copied\n" +
                            kFirstProduct);
  EXPECT_EQ(sandbox_.read("c/QM/THREE.TXT"), "3");
}

TEST_F(EntriesTest, DeletesFromTheDestinationInListOrder) {
  list("-OLD.DAT\n+NEW.DAT\n-NEW.DAT\n+KEPT.DAT\n");
  sandbox_.write("c/QM/OLD.DAT", "old");
  sandbox_.write("disk1/NEW.DAT", "new");
  sandbox_.write("disk1/KEPT.DAT", "kept");
  const RunResult result = install("\n");
  EXPECT_EQ(result.out, std::string(kPromptLines) +
                            "copy A:\\NEW.DAT C:\\QM\\NEW.DAT\n        1 file(s) copied\n" +
                            "copy A:\\KEPT.DAT C:\\QM\\KEPT.DAT\n        1 file(s) copied\n" +
                            kFirstProduct);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"KEPT.DAT", "kept"}}));
}

TEST_F(EntriesTest, OverlongCopyCommandIsAnError) {
  // Both paths fit, but "copy FROM TO" is longer than the interpreter takes.
  const std::string deep = "DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY";
  const std::string host_deep = "DIRECTRY/DIRECTRY/DIRECTRY/DIRECTRY/DIRECTRY/DIRECTRY";
  sandbox_.write("disk1/" + host_deep + "/INSTALL.LST",
                 "Quelmara\nC:\\QM\n+FIRST.TXT\n+SECOND.TXT\n");
  sandbox_.write("disk1/" + host_deep + "/FIRST.TXT", "1");
  sandbox_.write("disk1/" + host_deep + "/SECOND.TXT", "2");
  sandbox_.write("c/QM/QM.EXE", "main program");
  const std::string source = "A:\\" + deep + "\\";
  sandbox_.folder("c/QM/" + host_deep);
  const RunResult again = install("C:\\QM\\" + deep + "\n", source + "INSTALL.EXE");
  EXPECT_EQ(again.out, std::string(kPromptLines) + "copy " + source + "FIRST.TXT C:\\QM\\" + deep +
                           "\\FIRST.TXT\nError copying file...\n" + "copy " + source +
                           "SECOND.TXT C:\\QM\\" + deep + "\\SECOND.TXT\nError copying file...\n" +
                           kErrorsNoted);
  EXPECT_EQ(again.status, 255);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"QM.EXE", "main program"}}))
      << "nothing copied, no rename";
}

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

TEST_F(EntriesTest, FailedArchiveIsAnErrorAndThePassGoesOn) {
  list("*DATA.EXE\n+README.TXT\n");
  sandbox_.write("disk1/DATA.EXE", "not a program");
  sandbox_.write("disk1/README.TXT", "read me\n");
  const RunResult result = install("\n");
  EXPECT_EQ(result.out, std::string(kPromptLines) + "Bad command or file name\n" +
                            "Error extracting archive...\n" +
                            "copy A:\\README.TXT C:\\QM\\README.TXT\n        1 file(s) copied\n" +
                            kErrorsNoted);
  EXPECT_EQ(result.status, 255);
}

TEST_F(EntriesTest, EndOfInputAtTheDiskPromptEndsTheRun) {
  list("+NOWHERE.TXT\n+README.TXT\n");
  sandbox_.write("disk1/README.TXT", "read me\n");
  const RunResult result = install("\n", "A:\\INSTALL.EXE", "c");
  EXPECT_EQ(result.out, std::string(kPromptLines) + disk_prompt("A:\\", "NOWHERE.TXT") +
                            "\nNo more input: installation cancelled.\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_LT(result.seconds, 1.0);
  EXPECT_FALSE(sandbox_.exists("c/QM/README.TXT"));
}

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

TEST_F(EntriesTest, EntriesThatLeaveTheirDirectoryAreRefused) {
  sandbox_.write("disk1/O.TXT", "out");
  sandbox_.write("disk1/KEEP.TXT", "source");
  sandbox_.write("c/KEEP.TXT", "beside the destination");
  sandbox_.write("c/QM/SUB/IN.TXT", "kept");
  const char* const refused[] = {"-..\\KEEP.TXT", "+..\\..\\O.TXT", "-C:KEEP.TXT", "+A:O.TXT",
                                 "-\\KEEP.TXT",   "+/KEEP.TXT",       "*SUB\\..\\..\\X",
                                 "-SUB/../..",    "+..",              "-S\\..\\..\\K.T"};
  for (const char* entry : refused) {
    list(std::string("+O.TXT\n") + entry + "\n");
    const RunResult result = install("\n");
    EXPECT_EQ(result.out, std::string(kPromptLines) + "Entry " + entry +
                              " leads outside its directory in file: A:\\INSTALL.LST\n")
        << entry;
    EXPECT_EQ(result.status, 255) << entry;
  }
  EXPECT_EQ(sandbox_.tree("c"), (std::map<std::string, std::string>{
                                    {"KEEP.TXT", "beside the destination"}, {"QM/SUB/IN.TXT", "kept"}}));
  EXPECT_EQ(sandbox_.read("disk1/KEEP.TXT"), "source");

  // A subfolder of the destination stays allowed, and so do names with dots.
  list("+O.TXT\n-SUB\\IN.TXT\n");
  EXPECT_EQ(install("\n").status, 1);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"O.TXT", "out"}}));
}

}  // namespace
