// The installer's logic alone, on the in-memory system: the table of runs,
// and the failures that only an injected fault can bring about.
#include <gtest/gtest.h>

#include "install/install.h"
#include "system/memory/memory_system.h"
#include "tests/run_cases.h"

namespace {

const char kCopied[] = "        1 file(s) copied\n";
const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";

// Disk A: with the installer, hard disk C:, and the interpreter on Z:.
class MemoryRunTest : public testing::Test {
 protected:
  void SetUp() override {
    m_.reset();
    m_.map_drive('A');
    m_.map_drive('C');
    m_.map_drive('Z');
    m_.write_file("Z:\\COMMAND.COM", "");
    m_.environment["COMSPEC"] = "Z:\\COMMAND.COM";
    for (const auto& [name, content] : run_case_disk()) m_.write_file("A:\\" + name, content);
    m_.current_drive = 'C';
  }

  int install(const std::string& answers = "\n",
              const std::string& installer = "A:\\INSTALL.EXE") {
    m_.input = answers;
    EXPECT_TRUE(start_system(installer.c_str()));
    return run_installation(program_path());
  }

  // The files on C: named as the table names them.
  std::map<std::string, std::string> c_files() const {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : m_.files('C')) files[table_name(path)] = content;
    return files;
  }

  // Every file and folder on C:, as the table describes a drive.
  std::map<std::string, std::string> c_tree() const {
    std::vector<DriveEntry> entries;
    for (const auto& [key, node] : *m_.disk('C')) {
      if (!key.empty()) entries.push_back({key, node.folder, node.content});
    }
    return table_tree(entries);
  }

  MemorySystem& m_ = memory_system();
};

TEST_F(MemoryRunTest, RunTable) {
  for (const RunCase& c : run_cases()) {
    SetUp();
    const std::string source = c.source.empty() ? "A:\\" : "A:\\" + c.source + "\\";
    for (const auto& [name, content] : run_case_disk()) m_.write_file(source + name, content);
    if (c.has_list) m_.write_file(source + "INSTALL.LST", c.list);
    for (const auto& [path, content] : c.c_before) m_.write_file("C:\\" + path, content);
    switch (c.machine) {
      case Machine::kUsual:
        break;
      case Machine::kNoComspec:
        m_.environment.erase("COMSPEC");
        break;
      case Machine::kComspecNamesNoFile:
        m_.environment["COMSPEC"] = "Z:\\NONE.COM";
        break;
      case Machine::kDos2:
        m_.major_version = 2;
        break;
    }
    const std::map<std::string, std::string> disk = m_.files('A');
    const int status = install(c.answers, source + "INSTALL.EXE");
    EXPECT_EQ(m_.standard_output, with_copied_lines(c.out, kCopied)) << c.what;
    // The machine records a break, and the run ends with status 0, as DOS's.
    EXPECT_EQ(m_.broken, c.status == kEndedByBreak) << c.what;
    EXPECT_EQ(status, c.status == kEndedByBreak ? 0 : c.status) << c.what;
    EXPECT_EQ(c_tree(), c.c_after) << c.what;
    EXPECT_EQ(m_.files('A'), disk) << c.what << ": the distribution disk is never written";
  }
}

// A read error anywhere in the list file ends the run before anything is
// created, as a list file that cannot be opened does.
TEST_F(MemoryRunTest, ReadErrorInTheListFile) {
  const std::string list = "Quelmara\nC:\\QM\n+README.TXT\n+QM.EXE\n";
  for (int nth : {1, 5, 12, 20, static_cast<int>(list.size()) + 1}) {
    SetUp();
    m_.write_file("A:\\INSTALL.LST", list);
    m_.fail(Operation::kReadText, nth);
    const int status = install();
    EXPECT_EQ(status, 255) << nth;
    EXPECT_NE(m_.standard_output.find("Error opening file: A:\\INSTALL.LST\n"), std::string::npos)
        << nth << m_.standard_output;
    EXPECT_TRUE(c_files().empty()) << nth;
    EXPECT_EQ(m_.commands, std::vector<std::string>{}) << nth;
  }
}

// The machine's COPY empties its target first, as DOS's does, and a full
// disk leaves half the new file: the older file is back whole, and nothing
// of the failed copy or of the time aside is left.
TEST_F(MemoryRunTest, FullDiskAtEachCopyKeepsTheOlderFileOrNone) {
  const std::string entries = "+README.TXT\n+QM.EXE\n+OLD.TXT\n";
  const char* const names[] = {"README.TXT", "QM.EXE", "OLD.TXT"};
  for (const bool older : {true, false}) {
    for (int nth = 1; nth <= 3; ++nth) {
      SetUp();
      m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n" + entries);
      const std::string failing = names[nth - 1];
      if (older) m_.write_file("C:\\QM\\" + failing, "older");
      m_.fail(Operation::kWriteFile, nth);
      EXPECT_EQ(install(), 255) << nth;
      std::string expected = "\n\n";
      std::map<std::string, std::string> files;
      for (const char* name : names) {
        expected += std::string("copy A:\\") + name + " C:\\QM\\" + name + "\n";
        expected += name == failing ? "Insufficient disk space\n        0 file(s) copied\n"
                                      "Error copying file...\n"
                                    : kCopied;
        if (name != failing) files[std::string("QM\\") + name] = run_case_disk().at(name);
      }
      if (older) files["QM\\" + failing] = "older";
      EXPECT_EQ(m_.standard_output, expected + kErrorsNoted) << nth << older;
      EXPECT_EQ(c_files(), files) << nth << older << ": no rename after a failure";
    }
  }
}

// The steps around an older file's time aside, each made to fail: the copy
// is not made without the older file safe, and an older file that cannot
// be removed or put back is kept under its aside name, which a line names.
TEST_F(MemoryRunTest, OlderFileAsideWhenItsStepsFail) {
  const std::string copy_line = "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\n";
  const std::string kept = "Older file kept as C:\\QM\\README.~00\n";
  const std::string full = "Insufficient disk space\n        0 file(s) copied\n";
  const std::string error = "Error copying file...\n" + std::string(kErrorsNoted);
  const std::string closing = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
  const struct {
    const char* what;
    std::vector<std::pair<Operation, int>> failures;
    std::string out;
    int status;
    std::map<std::string, std::string> c_after;
  } cases[] = {
      {"it cannot be set aside: no copy is made", {{Operation::kRenameFile, 1}},
       copy_line + error, 255, {{"QM\\README.TXT", "older"}}},
      {"it cannot be removed after the copy, as a read-only file on DOS",
       {{Operation::kDeleteFile, 1}}, copy_line + kCopied + kept + closing, 1,
       {{"QM\\README.TXT", "read me\r\n"}, {"QM\\README.~00", "older"}}},
      {"it cannot be put back after a full disk",
       {{Operation::kWriteFile, 1}, {Operation::kRenameFile, 2}}, copy_line + full + kept + error,
       255, {{"QM\\README.~00", "older"}}},
      {"what the full disk left cannot be removed",
       {{Operation::kWriteFile, 1}, {Operation::kDeleteFile, 1}}, copy_line + full + kept + error,
       255, {{"QM\\README.TXT", "read"}, {"QM\\README.~00", "older"}}},
  };
  for (const auto& c : cases) {
    SetUp();
    m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n");
    m_.write_file("C:\\QM\\README.TXT", "older");
    for (const auto& [operation, nth] : c.failures) m_.fail(operation, nth);
    EXPECT_EQ(install(), c.status) << c.what;
    EXPECT_EQ(m_.standard_output, c.out) << c.what;
    EXPECT_EQ(c_files(), c.c_after) << c.what;
  }
}

// With every aside name taken (NAME.~00 to NAME.~99) the older file cannot
// be made safe, so the copy is not made and everything stays.
TEST_F(MemoryRunTest, NoFreeAsideNameMakesNoCopy) {
  m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n");
  std::map<std::string, std::string> files = {{"QM\\README.TXT", "older"}};
  for (int number = 0; number < 100; ++number) {
    const std::string aside = std::string("QM\\README.~") + static_cast<char>('0' + number / 10) +
                              static_cast<char>('0' + number % 10);
    files[aside] = "taken";
  }
  for (const auto& [path, content] : files) m_.write_file("C:\\" + path, content);
  EXPECT_EQ(install(), 255);
  EXPECT_EQ(m_.standard_output, "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\nError copying file...\n" +
                                    std::string(kErrorsNoted));
  EXPECT_EQ(m_.commands, std::vector<std::string>{"C:"}) << "no copy was run";
  EXPECT_EQ(c_files(), files);
}

TEST_F(MemoryRunTest, FailedRenameKeepsBothPrograms) {
  m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n+QM.EXE\n");
  m_.write_file("C:\\QM\\MSDOS.EXE", "old program");
  m_.fail(Operation::kReplaceFile);
  EXPECT_EQ(install(), 1);
  EXPECT_EQ(c_files(), (std::map<std::string, std::string>{{"QM\\MSDOS.EXE", "old program"},
                                                           {"QM\\QM.EXE", "main program"}}));
}

TEST_F(MemoryRunTest, FailuresOfTheSystemEndTheRunOrAreReported) {
  const struct {
    const char* what;
    Operation operation;
    int nth;
    std::string out;
    int status;
  } cases[] = {
      {"the list file cannot be opened", Operation::kOpenTextFile, 1,
       "Error opening file: A:\\INSTALL.LST\n", 255},
      {"the destination cannot be entered", Operation::kChangeDirectory, 1,
       "\n\nInvalid destination. Cannot install there.\n", 255},
      {"the copy cannot be started", Operation::kRunCommand, 2,
       "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\nError copying file...\n" +
           std::string(kErrorsNoted),
       255},
      {"a failed drive change is ignored", Operation::kRunCommand, 1,
       "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\n" + std::string(kCopied) +
           "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n",
       1},
  };
  for (const auto& c : cases) {
    SetUp();
    m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n");
    m_.fail(c.operation, c.nth);
    EXPECT_EQ(install(), c.status) << c.what;
    EXPECT_EQ(m_.standard_output, c.out) << c.what;
  }
}

TEST_F(MemoryRunTest, ArchiveAcrossTwoDisks) {
  m_.map_drive('A', 2);
  for (const auto& [name, content] : run_case_disk()) m_.write_file("A:\\" + name, content, 0);
  m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n*DATA.EXE\n", 0);
  m_.write_file("A:\\DATA.EXE", std::string(kArchiveMagic) + "MAPS.DAT=maps\nHELP.TXT=help\n", 1);
  EXPECT_EQ(install("\nx"), 1);
  EXPECT_EQ(m_.standard_output,
            "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\n" + std::string(kCopied) +
                "A:\\ does not contain DATA.EXE. \nPlease change disks and strike any key; or ^C "
                "to cancel.\n  Extracting C:\\QM\\MAPS.DAT\n  Extracting C:\\QM\\HELP.TXT\n"
                "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n");
  EXPECT_EQ(m_.commands.back(), "A:\\DATA.EXE /eC:\\QM");
  EXPECT_EQ(c_files(), (std::map<std::string, std::string>{{"QM\\README.TXT", "read me\r\n"},
                                                           {"QM\\MAPS.DAT", "maps"},
                                                           {"QM\\HELP.TXT", "help"}}));
}

// The title is cut to its first 38 characters.
TEST_F(MemoryRunTest, PromptShowsTitleAndKeepsTheLineLimit) {
  m_.write_file("A:\\INSTALL.LST", "Quelmara 2.0 Sampler, the complete edition\nC:\\QM\n");
  EXPECT_EQ(install(std::string(80, 'X') + "\n"), 255);
  EXPECT_EQ(m_.console,
            "\n\n\n\n\nQuelmara 2.0 Sampler, the complete edi will be installed in the directory  "
            "C:\\QM \n\r\n\nPress ENTER to accept this, or enter a different directory: " +
                std::string(76, 'X') + "\a\a\a\a\r");
}

std::string disk_prompt(const std::string& name) {
  return "A:\\ does not contain " + name +
         ". \nPlease change disks and strike any key; or ^C to cancel.\n";
}

// Each key at the disk prompt puts the next disk in, and the prompt comes
// again until the file is there; no key is taken after that.
TEST_F(MemoryRunTest, DiskPromptRepeatsUntilTheFileIsThere) {
  m_.map_drive('A', 3);
  m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n+THREE.TXT\n+THREE2.TXT\n", 0);
  m_.write_file("A:\\THREE.TXT", "3", 2);
  m_.write_file("A:\\THREE2.TXT", "3 too", 2);
  EXPECT_EQ(install("\nxyz"), 1);
  EXPECT_EQ(m_.standard_output, "\n\n" + disk_prompt("THREE.TXT") + disk_prompt("THREE.TXT") +
                                    "copy A:\\THREE.TXT C:\\QM\\THREE.TXT\n" + kCopied +
                                    "copy A:\\THREE2.TXT C:\\QM\\THREE2.TXT\n" + kCopied +
                                    "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n");
  EXPECT_EQ(m_.disk_changes, 2);
  EXPECT_EQ(m_.input, "z");
  EXPECT_EQ(c_files(), (std::map<std::string, std::string>{{"QM\\THREE.TXT", "3"},
                                                           {"QM\\THREE2.TXT", "3 too"}}));
}

// Both paths fit, but "copy FROM TO" is longer than the 121 characters the
// interpreter takes: each copy is an error, the pass goes on, and nothing
// is renamed.
TEST_F(MemoryRunTest, OverlongCopyCommandIsAnError) {
  const std::string deep = "DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY";
  const std::string source = "A:\\" + deep + "\\";
  m_.write_file(source + "INSTALL.LST", "Quelmara\nC:\\QM\n+FIRST.TXT\n+SECOND.TXT\n");
  m_.write_file(source + "FIRST.TXT", "1");
  m_.write_file(source + "SECOND.TXT", "2");
  m_.write_file("C:\\QM\\QM.EXE", "main program");
  m_.make_folder("C:\\QM\\" + deep);
  EXPECT_EQ(install("C:\\QM\\" + deep + "\n", source + "INSTALL.EXE"), 255);
  EXPECT_EQ(m_.standard_output,
            "\n\ncopy " + source + "FIRST.TXT C:\\QM\\" + deep +
                "\\FIRST.TXT\nError copying file...\ncopy " + source + "SECOND.TXT C:\\QM\\" +
                deep + "\\SECOND.TXT\nError copying file...\n" + kErrorsNoted);
  EXPECT_EQ(c_files(), (std::map<std::string, std::string>{{"QM\\QM.EXE", "main program"}}));
}

// An archive that fails, because it is no program or its disk is full, is
// an error; the entries after it are still performed.
TEST_F(MemoryRunTest, FailedArchiveIsAnErrorAndThePassGoesOn) {
  const struct {
    const char* what;
    std::string program;
    bool full_disk;
    std::string says;
  } cases[] = {
      {"no program", "not a program", false, "Bad command or file name\n"},
      {"a full disk", std::string(kArchiveMagic) + "MAPS.DAT=maps\n", true,
       "Insufficient disk space\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    m_.write_file("A:\\INSTALL.LST", "Q\nC:\\QM\n*DATA.EXE\n+README.TXT\n");
    m_.write_file("A:\\DATA.EXE", c.program);
    if (c.full_disk) m_.fail(Operation::kWriteFile);
    EXPECT_EQ(install(), 255) << c.what;
    EXPECT_EQ(m_.standard_output, "\n\n" + c.says + "Error extracting archive...\n" +
                                      "copy A:\\README.TXT C:\\QM\\README.TXT\n" + kCopied +
                                      kErrorsNoted)
        << c.what;
    EXPECT_EQ(c_files(), (std::map<std::string, std::string>{{"QM\\README.TXT", "read me\r\n"}}))
        << c.what;
  }
}

// The main program is named after the default destination without its
// drive and root. Memory only: DOS has no file named ".exe" or
// "QUELMARA.DIR.exe".
TEST_F(MemoryRunTest, MainProgramOfTheRootAndOfADestinationWithAnExtension) {
  const struct {
    const char* destination;
    const char* program;
    const char* renamed;
  } cases[] = {
      {"C:\\", ".exe", "MSDOS.EXE"},
      {"C:\\QUELMARA.DIR", "QUELMARA.DIR\\QUELMARA.DIR.exe", "QUELMARA.DIR\\MSDOS.EXE"},
  };
  for (const auto& c : cases) {
    SetUp();
    m_.write_file("A:\\INSTALL.LST", std::string("Q\n") + c.destination + "\n");
    m_.write_file(std::string("C:\\") + c.program, "the product's program");
    EXPECT_EQ(install(), 1) << c.destination;
    EXPECT_EQ(m_.standard_output, "\n\n\n\nRun SETUP.exe, then use DRUV.bat to start 1 DRUV.\n")
        << c.destination;
    EXPECT_EQ(c_files(), (std::map<std::string, std::string>{{c.renamed, "the product's program"}}))
        << c.destination;
  }
}

}  // namespace

namespace {

// The check of a disk set on the in-memory machine: an entry is looked for
// on the disk in the drive, then on the next ones; archives are tested,
// never run; nothing is written, and no command is run.
TEST(MemoryCheckTest, FindsEachEntryOnItsDiskAndTestsArchives) {
  MemorySystem& m = memory_system();
  const struct {
    const char* what;
    std::string archive;  // B.EXE on the second disk
    int status;  // 255 for both: NONE.TXT is on no disk
    std::string out;
  } cases[] = {
      {"an intact archive", "#archive\nX.DAT=12345\nY.DAT=ab\n", 255,
       "T, into C:\\QM, from 2 disks:\n"
       "  +A.TXT        A: disk 1: 3 bytes\n"
       "  -OLD.CFG      deleted from the destination\n"
       "  *B.EXE        A: disk 2: intact, 7 bytes unpacked\n"
       "  +NONE.TXT     MISSING: on no disk\n"
       "The installation needs 10 bytes.\n"
       "The set would not install: 1 entry missing.\n"},
      {"a damaged archive", "#archive\nX.DAT=12345\ncut short", 255,
       "T, into C:\\QM, from 2 disks:\n"
       "  +A.TXT        A: disk 1: 3 bytes\n"
       "  -OLD.CFG      deleted from the destination\n"
       "  *B.EXE        A: disk 2: DAMAGED: a line that is no member: cut short\n"
       "  +NONE.TXT     MISSING: on no disk\n"
       "The installation needs 3 bytes.\n"
       "The set would not install: 1 entry missing, 1 archive damaged.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m.reset();
    m.map_drive('A', 2);
    m.map_drive('C');
    m.write_file("A:\\INSTALL.LST", "T\r\nC:\\QM\r\n+A.TXT\r\n-OLD.CFG\r\n*B.EXE\r\n+NONE.TXT\r\n", 0);
    m.write_file("A:\\A.TXT", "abc", 0);
    m.write_file("A:\\B.EXE", c.archive, 1);
    ASSERT_TRUE(start_system("A:\\INSTALL.EXE"));
    EXPECT_EQ(check_disk_set(program_path()), c.status);
    EXPECT_EQ(m.standard_output, c.out);
    EXPECT_TRUE(m.commands.empty());
    EXPECT_TRUE(m.files('C').empty());
  }
}

}  // namespace
