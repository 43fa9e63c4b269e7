#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive/sfx.h"
#include "tests/harness.h"

namespace {

const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";

struct Member {
  std::string name;
  char type;  // 'f' file (content), 's' symlink, 'h' hard link (target)
  std::string content;
};

// Writes a self-extracting program with exactly these members, however
// hostile; the builder itself only ever writes plain base names.
void write_archive(const std::string& out, const std::vector<Member>& members) {
  std::string error;
  const bool ok = write_self_extractor(TEST_BIN_DIR "/sfxstub", out, [&](struct archive* writer) {
    for (const Member& member : members) {
      struct archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, member.name.c_str());
      archive_entry_set_perm(entry, 0644);
      if (member.type == 's') {
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.content.c_str());
      } else if (member.type == 'h') {
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, member.content.c_str());
      } else {
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
      }
      const bool written = archive_write_header(writer, entry) == ARCHIVE_OK &&
                           (member.type != 'f' ||
                            archive_write_data(writer, member.content.data(), member.content.size()) ==
                                static_cast<la_ssize_t>(member.content.size()));
      archive_entry_free(entry);
      if (!written) return false;
    }
    return true;
  }, &error);
  ASSERT_TRUE(ok) << error;
}

class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("a");
    sandbox_.folder("c/QM");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  RunResult command(const std::string& line) {
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", line}, "", sandbox_.path("c"));
  }

  Sandbox sandbox_;
};

TEST_F(ArchiveTest, BuilderAndStubRoundTrip) {
  sandbox_.write("src/MAPS.DAT", std::string(200000, 'm') + "end");
  sandbox_.write("src/HELP.TXT", "help\n");
  const RunResult built = sandbox_.run(TEST_BIN_DIR "/mksfx",
                                       {"mksfx", sandbox_.path("a/DATA.EXE"),
                                        sandbox_.path("src/MAPS.DAT"), sandbox_.path("src/HELP.TXT")});
  ASSERT_EQ(built.status, 0) << built.err;

  const RunResult into_target = command("A:\\DATA.EXE /eC:\\QM");
  EXPECT_EQ(into_target.out, "  Extracting C:\\QM\\MAPS.DAT\n  Extracting C:\\QM\\HELP.TXT\n");
  EXPECT_EQ(into_target.status, 0);
  EXPECT_EQ(sandbox_.tree("c/QM"), sandbox_.tree("src"));

  const RunResult into_current = command("A:\\DATA");
  EXPECT_EQ(into_current.out, "  Extracting C:\\MAPS.DAT\n  Extracting C:\\HELP.TXT\n");
  EXPECT_EQ(into_current.status, 0);
  EXPECT_EQ(sandbox_.read("c/HELP.TXT"), "help\n");

  const RunResult missing_target = command("A:\\DATA.EXE /eC:\\NONE");
  EXPECT_EQ(missing_target.out, "Invalid directory - C:\\NONE\n");
  EXPECT_NE(missing_target.status, 0);
}

TEST_F(ArchiveTest, HostileMembersWriteNothingOutsideTheTarget) {
  sandbox_.write("SECRET", "secret");
  const std::vector<std::vector<Member>> cases = {
      {{sandbox_.path("ABS.TXT"), 'f', "absolute"}},
      {{"../UP.TXT", 'f', "up"}},
      {{"SUB/../../UP.TXT", 'f', "up"}},
      {{"LINK", 's', "../.."}, {"LINK/UP.TXT", 'f', "up"}},
      {{"LINK", 's', "/etc"}},
      {{"SUB/LINK", 's', "../../SECRET"}},
      {{"./LINK", 's', "../SECRET"}},
      {{"SUB/./LINK", 's', "../.././SECRET"}},
      {{"HARD", 'h', "../../SECRET"}},
      {{"HARD", 'h', sandbox_.path("SECRET")}},
  };
  for (const std::vector<Member>& members : cases) {
    write_archive(sandbox_.path("a/EVIL.EXE"), members);
    const RunResult result = command("A:\\EVIL.EXE /eC:\\QM");
    EXPECT_NE(result.status, 0) << members[0].name;
    EXPECT_NE(result.out.find(members[0].name), std::string::npos) << result.out;
    EXPECT_TRUE(sandbox_.tree("c/QM").empty()) << members[0].name;
  }
  EXPECT_EQ(sandbox_.read("SECRET"), "secret");
  EXPECT_FALSE(sandbox_.exists("ABS.TXT"));
  EXPECT_FALSE(sandbox_.exists("UP.TXT"));
  EXPECT_FALSE(sandbox_.exists("c/UP.TXT"));
  EXPECT_EQ(sandbox_.tree("c").size(), 0u);
}

TEST_F(ArchiveTest, DamagedArchiveFailsTheInstallation) {
  write_archive(sandbox_.path("a/DATA.EXE"), {{"MAPS.DAT", 'f', std::string(100000, 'x')}});
  std::string program = sandbox_.read("a/DATA.EXE");
  // Spoil the compressed data halfway through the archive, before the trailer.
  const size_t middle = program.size() - 16 - 60;
  for (size_t i = middle; i < middle + 40; ++i) program[i] = static_cast<char>(program[i] ^ 0x5a);
  const int fd = open(sandbox_.path("a/DATA.EXE").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_EQ(write(fd, program.data(), program.size()), static_cast<ssize_t>(program.size()));
  close(fd);

  const RunResult direct = command("A:\\DATA.EXE /eC:\\QM");
  EXPECT_NE(direct.status, 0);
  EXPECT_EQ(direct.out.rfind("Damaged archive A:\\DATA.EXE: ", 0), 0u) << direct.out;

  sandbox_.write("a/INSTALL.LST", "Q\nC:\\QM\n*DATA.EXE\n");
  const RunResult install =
      sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, "\n", sandbox_.path("c"));
  EXPECT_NE(install.out.find("Error extracting archive...\n" + std::string(kErrorsNoted)),
            std::string::npos)
      << install.out;
  EXPECT_EQ(install.status, 255);
}

TEST_F(ArchiveTest, ProgramWithoutArchiveSaysSo) {
  std::filesystem::copy_file(TEST_BIN_DIR "/sfxstub", sandbox_.path("a/EMPTY.EXE"));
  const RunResult result = command("A:\\EMPTY.EXE /eC:\\QM");
  EXPECT_EQ(result.out, "No archive in A:\\EMPTY.EXE\n");
  EXPECT_NE(result.status, 0);
}

TEST(SampleProduct, InstallsUnattendedFromTwoDisks) {
  Sandbox sandbox;
  sandbox.write("c/QM/QMOLD.CFG", "settings of an earlier version");
  sandbox.env["DOS_DRIVE_A"] = TEST_DISKS_DIR "/disk1:" TEST_DISKS_DIR "/disk2";
  sandbox.env["DOS_DRIVE_C"] = sandbox.path("c");
  sandbox.env["COMSPEC"] = interpreter_binary();
  const RunResult result =
      sandbox.run(TEST_DISKS_DIR "/disk1/INSTALL.EXE", {TEST_DISKS_DIR "/disk1/INSTALL.EXE"},
                  "\nx", sandbox.path("c"));
  EXPECT_EQ(result.status, 1) << result.out;
  const std::string closing = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
  ASSERT_GE(result.out.size(), closing.size());
  EXPECT_EQ(result.out.substr(result.out.size() - closing.size()), closing);

  std::map<std::string, std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(TEST_SAMPLE_DIR "/product")) {
    const std::string name = entry.path().filename().string();
    expected[name == "QM.EXE" ? "msdos.exe" : name] = read_file(entry.path().string());
  }
  EXPECT_EQ(sandbox.tree("c/QM"), expected);
}

}  // namespace
