// The disk-set builder: sets that INSTALL installs as the product is, on
// images that fsck.fat, mtools and our reader take, and every product that
// cannot be shipped refused, naming the file, with nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

const char kMkdisks[] = TEST_BIN_DIR "/mkdisks";

// Bytes that do not compress.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Text that compresses well.
std::string text(size_t size, unsigned seed) {
  std::string lines;
  for (unsigned line = seed; lines.size() < size; ++line) lines += "line " + std::to_string(line) + " of the product\r\n";
  return lines.substr(0, size);
}

// mkdisks puts the DOS build's INSTALL.EXE on disk 1: without the DOS
// toolchain there is none, and no set.
bool has_dos_installer() { return fs::exists(TEST_BUILD_DIR "/libexec/mkdisks/INSTALL.EXE"); }

class MkdisksTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!has_dos_installer()) GTEST_SKIP() << "no DOS build";
  }

  RunResult mkdisks(const std::vector<std::string>& arguments, const std::string& program = kMkdisks) {
    std::vector<std::string> all = {"mkdisks"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return sandbox_.run(program, all, "", sandbox_.path(""), 120);
  }

  // The images the set in `out` holds, DISK1.IMG first.
  std::vector<std::string> images(const std::string& out) {
    std::vector<std::string> found;
    for (int i = 1; sandbox_.exists(out + "/DISK" + std::to_string(i) + ".IMG"); ++i) {
      found.push_back(sandbox_.path(out + "/DISK" + std::to_string(i) + ".IMG"));
    }
    return found;
  }

  // Checks each image of the set with fsck.fat and mtools, where present;
  // the list on disk 1 is the one beside the images.
  void check_images(const std::string& out) {
    const std::vector<std::string> disks = images(out);
    ASSERT_FALSE(disks.empty());
    for (size_t i = 0; i < disks.size(); ++i) {
      SCOPED_TRACE(disks[i]);
      EXPECT_EQ(fs::file_size(disks[i]), fs::file_size(disks[0]));
      if (access(FSCK_FAT_PROGRAM, X_OK) == 0) {
        const RunResult checked = sandbox_.run(FSCK_FAT_PROGRAM, {"fsck.fat", "-n", disks[i]});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
      }
      if (access(MDIR_PROGRAM, X_OK) == 0) {
        const RunResult listed = sandbox_.run(MDIR_PROGRAM, {"mdir", "-i", disks[i], "::"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("is DISK" + std::to_string(i + 1)), std::string::npos) << listed.out;
      }
    }
    if (access(MTYPE_PROGRAM, X_OK) == 0) {
      const RunResult list = sandbox_.run(MTYPE_PROGRAM, {"mtype", "-i", disks[0], "::INSTALL.LST"});
      EXPECT_EQ(list.out, sandbox_.read(out + "/INSTALL.LST"));
    }
  }

  Sandbox sandbox_;
};

// The sample product: one 1.44 MB disk, installed by INSTALL as it is, with
// the main program copied and everything else in one archive.
TEST_F(MkdisksTest, TheSampleProductVerifies) {
  const RunResult made = mkdisks({"--title", "Quelmara Sampler 1.0", "--dest", "C:\\QM", "--verify",
                                  TEST_PRODUCT_DIR, "set"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("Verified"), std::string::npos) << made.out;
  EXPECT_EQ(sandbox_.read("set/INSTALL.LST"), "Quelmara Sampler 1.0\r\nC:\\QM\r\n+QM.EXE\r\n*DATA1.EXE\r\n");
  EXPECT_EQ(images("set").size(), 1u);
  check_images("set");
  // Only the set: no temporary folder is left.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(sandbox_.path("set"))) entries += entry.exists();
  EXPECT_EQ(entries, 2u);
  // Made again, it is the same set, byte for byte.
  ASSERT_EQ(mkdisks({"--title", "Quelmara Sampler 1.0", "--dest", "C:\\QM", TEST_PRODUCT_DIR,
                     "again"}).status, 0);
  EXPECT_EQ(sandbox_.read("again/DISK1.IMG"), sandbox_.read("set/DISK1.IMG"));
}

// Many files and folders (lower-case names, an empty folder, text and
// noise) on 720 KB disks: several disks, each filled, and the whole
// installed as it is, into a destination on another drive than C:.
TEST_F(MkdisksTest, AProductOfManyFilesAndFoldersVerifiesOnSeveralDisks) {
  sandbox_.write("product/game.exe", "MZ the main program");
  sandbox_.write("product/SETUP.EXE", "MZ setup");
  sandbox_.folder("product/saves");
  for (int i = 0; i < 30; ++i) {
    sandbox_.write("product/gfx/tiles/t" + std::to_string(i) + ".pic", noise(1000 + i * 4000, i));
    sandbox_.write("product/text/chap" + std::to_string(i) + ".txt", text(2000 + i * 9000, i));
  }
  sandbox_.write("product/snd/empty.voc", "");
  sandbox_.write("product/snd/big.voc", noise(600000, 99));
  const RunResult made = mkdisks({"--title", "Game", "--dest", "D:\\game", "--format", "720K", "--verify",
                                  "product", "set"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::vector<std::string> disks = images("set");
  ASSERT_GE(disks.size(), 3u) << made.out;
  std::string list = "Game\r\nD:\\GAME\r\n+GAME.EXE\r\n";
  for (size_t i = 1; i <= disks.size(); ++i) list += "*DATA" + std::to_string(i) + ".EXE\r\n";
  EXPECT_EQ(sandbox_.read("set/INSTALL.LST"), list);
  // Every disk but the last is filled to within a twentieth of its room
  // (the summary's line of each disk ends with its free bytes).
  for (size_t i = 0; i + 1 < disks.size(); ++i) {
    const std::string line = "DISK" + std::to_string(i + 1) + ".IMG:";
    const size_t end = made.out.find(" bytes free", made.out.find(line));
    ASSERT_NE(end, std::string::npos) << made.out;
    const size_t start = made.out.rfind(' ', end - 1) + 1;
    EXPECT_LT(std::stoul(made.out.substr(start, end - start)), 730112u / 20) << line;
  }
  check_images("set");
}

// Whatever cannot be shipped is refused before anything is written,
// naming the file or what is wrong; OUTDIR is not even made.
TEST_F(MkdisksTest, WhatCannotBeShippedIsRefused) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // besides QM.EXE, unless it is named
    std::vector<std::string> options;          // before PRODUCT OUTDIR
    std::string message;
  };
  const std::vector<std::string> qm = {"--title", "Q", "--dest", "C:\\QM"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = qm;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  std::map<std::string, std::string> many;
  for (int i = 0; i < 15; ++i) many["P" + std::to_string(i) + ".DAT"] = noise(120000, i);
  std::string deep;
  for (int i = 0; i < 15; ++i) deep += "ABCDEFGH/";
  const std::vector<Case> cases = {
      {"a long name", {{"longfilename.data", "x"}}, qm, "product/longfilename.data is no DOS name (8.3)"},
      {"two dots", {{"A.B.C", "x"}}, qm, "product/A.B.C is no DOS name (8.3)"},
      {"a long folder name", {{"graphics2/A.PIC", "x"}}, qm, "product/graphics2 is no DOS name (8.3)"},
      {"one name in two spellings", {{"README.TXT", "a"}, {"readme.txt", "b"}}, qm,
       "product/README.TXT and product/readme.txt have one DOS name: README.TXT"},
      {"a path too long for the DOS extractor", {{deep + "X.DAT", "x"}}, qm,
       "ABCDEFGH/ABCDEFGH is a path longer than the DOS extractor takes (127 characters)"},
      {"a file too large for a disk", {{"BIG.DAT", noise(200000, 1)}}, with({"--format", "160K"}),
       "product/BIG.DAT does not fit one disk compressed"},
      {"a main program too large", {{"QM.EXE", noise(170000, 2)}}, with({"--format", "160K"}),
       "product/QM.EXE, the main program, is copied as it is and does not fit one disk"},
      {"no main program", {{"QM.EXE", ""}, {"GAME.EXE", "x"}}, {"--title", "Q", "--dest", "C:\\GAME2"},
       "the product has no main program GAME2.EXE at its top"},
      {"a MSDOS.EXE the main program replaces", {{"MSDOS.EXE", "x"}}, qm,
       "product/MSDOS.EXE would be replaced by the main program QM.EXE"},
      {"more than 15 entries", many, with({"--format", "160K"}),
       "the product needs 16 entries in the list file (16 disks), more than 15"},
      {"a title too long", {}, {"--title", std::string(39, 'T'), "--dest", "C:\\QM"},
       "is longer than 38 characters"},
      {"a title with a tab", {}, {"--title", "Q\tM", "--dest", "C:\\QM"},
       "holds a character other than printable ASCII"},
      {"a destination two folders deep", {}, {"--title", "Q", "--dest", "C:\\GAMES\\QM"},
       "the destination C:\\GAMES\\QM is no drive and one folder below its root"},
      {"a destination with an extension", {}, {"--title", "Q", "--dest", "C:\\QM.DIR"},
       "the destination C:\\QM.DIR is no drive and one folder below its root"},
      {"the installer's name", {{"INSTALL.EXE", "x"}}, {"--title", "Q", "--dest", "C:\\INSTALL"},
       "names the main program INSTALL.EXE, which is the installer's own name"},
      {"an unknown format", {}, with({"--format", "1.68M"}),
       "no floppy format 1.68M: choose 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sandbox_.path("product"));
    fs::remove_all(sandbox_.path("set"));
    sandbox_.folder("product");
    if (c.files.count("QM.EXE") == 0) sandbox_.write("product/QM.EXE", "MZ");
    for (const auto& [name, data] : c.files) {
      if (!data.empty() || name != "QM.EXE") sandbox_.write("product/" + name, data);
    }
    if (c.files.count("QM.EXE") != 0 && c.files.at("QM.EXE").empty()) fs::remove(sandbox_.path("product/QM.EXE"));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"product", "set"});
    const RunResult made = mkdisks(arguments);
    EXPECT_EQ(made.status, 1) << made.out;
    EXPECT_NE(made.err.find("mkdisks: "), std::string::npos) << made.err;
    EXPECT_NE(made.err.find(c.message), std::string::npos) << made.err;
    EXPECT_FALSE(sandbox_.exists("set"));
  }
}

// Links and devices are no files of a product; a non-empty OUTDIR is left
// as it is.
TEST_F(MkdisksTest, LinksAndFullOutputFoldersAreRefused) {
  sandbox_.write("product/QM.EXE", "MZ");
  fs::create_symlink("QM.EXE", sandbox_.path("product/LINK.EXE"));
  RunResult made = mkdisks({"--title", "Q", "--dest", "C:\\QM", "product", "set"});
  EXPECT_EQ(made.status, 1);
  EXPECT_NE(made.err.find("product/LINK.EXE is no file or folder"), std::string::npos) << made.err;
  fs::remove(sandbox_.path("product/LINK.EXE"));
  sandbox_.write("set/KEEP.TXT", "mine");
  made = mkdisks({"--title", "Q", "--dest", "C:\\QM", "product", "set"});
  EXPECT_EQ(made.status, 1);
  EXPECT_NE(made.err.find("set is no empty folder"), std::string::npos) << made.err;
  EXPECT_EQ(sandbox_.tree("set"), (std::map<std::string, std::string>{{"KEEP.TXT", "mine"}}));
}

TEST_F(MkdisksTest, AWrongCommandLineShowsTheUsage) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--title", "Q", "product", "set"},
                                             {"--dest", "C:\\QM", "product", "set"},
                                             {"--title", "Q", "--dest", "C:\\QM", "product"},
                                             {"--title", "Q", "--dest", "C:\\QM", "--fast", "product", "set"},
                                             {"--title"}}) {
    const RunResult made = mkdisks(arguments);
    EXPECT_EQ(made.status, 2);
    EXPECT_NE(made.err.find("Usage: mkdisks --title TEXT --dest C:\\DIR"), std::string::npos) << made.err;
  }
  const RunResult help = mkdisks({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--verify"), std::string::npos);
}

// --verify fails the set, and leaves none, when the installation does not
// give the product back: here an INSTALL beside mkdisks that installs a
// wrong main program.
TEST_F(MkdisksTest, AFailedVerificationLeavesNoSet) {
  const fs::path tree = sandbox_.folder("tree");
  fs::create_directories(tree / "bin");
  fs::copy_file(kMkdisks, tree / "bin/mkdisks");
  fs::copy(TEST_BUILD_DIR "/libexec", tree / "libexec", fs::copy_options::recursive);
  sandbox_.write("tree/bin/INSTALL",
                 "#!/bin/sh\n"
                 "for last; do :; done\n"
                 "mkdir \"$last/QM\" && echo wrong > \"$last/QM/MSDOS.EXE\"\n"
                 "exit 1\n");
  fs::permissions(tree / "bin/INSTALL", fs::perms::owner_all);
  sandbox_.write("product/QM.EXE", "MZ right");
  sandbox_.write("product/DATA/A.TXT", "a");
  const RunResult made =
      mkdisks({"--title", "Q", "--dest", "C:\\QM", "--verify", "product", "set"}, (tree / "bin/mkdisks").string());
  EXPECT_EQ(made.status, 1);
  EXPECT_NE(made.err.find("verification failed"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("different: MSDOS.EXE"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("missing: DATA/A.TXT"), std::string::npos) << made.err;
  EXPECT_FALSE(sandbox_.exists("set"));
}

}  // namespace

namespace {

// cmake --install puts mkdisks, INSTALL.EXE and the manual page where the
// installed mkdisks finds what it needs: it makes and verifies a set.
TEST(MkdisksInstall, TheInstalledMkdisksMakesAndVerifiesASet) {
  if (!has_dos_installer()) GTEST_SKIP() << "no DOS build";
  Sandbox sandbox;
  const RunResult installed = sandbox.run(
      TEST_CMAKE, {"cmake", "--install", TEST_BUILD_DIR, "--prefix", sandbox.path("usr")}, "", "", 120);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(read_file(sandbox.path("usr/share/man/man1/mkdisks.1")),
            read_file(TEST_SOURCE_DIR "/man/mkdisks.1"));
  EXPECT_EQ(read_file(sandbox.path("usr/libexec/mkdisks/INSTALL.EXE")),
            read_file(TEST_BUILD_DIR "/libexec/mkdisks/INSTALL.EXE"));
  const RunResult made = sandbox.run(sandbox.path("usr/bin/mkdisks"),
                                     {"mkdisks", "--title", "Q", "--dest", "C:\\QM", "--verify",
                                      TEST_PRODUCT_DIR, "set"},
                                     "", sandbox.path(""), 60);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  if (access(MTYPE_PROGRAM, X_OK) == 0) {
    const RunResult installer = sandbox.run(
        MTYPE_PROGRAM, {"mtype", "-i", sandbox.path("set/DISK1.IMG"), "::INSTALL.EXE"});
    EXPECT_EQ(installer.out, read_file(sandbox.path("usr/libexec/mkdisks/INSTALL.EXE")));
  }
}

}  // namespace
