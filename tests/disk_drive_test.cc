// Disk images as drives, through the real programs: the sample installed from
// its floppy images, a changer of images, hostile images, files that are no
// disk (at start and at a disk change), writes onto an image, and the
// temporary folder, which no image fills, whatever ends a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/harness.h"
#include "tests/images.h"
#include "tests/terminal.h"

namespace {

namespace fs = std::filesystem;

// The text printed after a completed install of the first product.
const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
const char kDiskPrompt[] = "Please change disks and strike any key; or ^C to cancel.";

// Every file and folder below `folder` with its mode, and each file's content.
std::map<std::string, std::string> files_and_modes(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info;
    // The return value of stat is not checked; the mode is stored as a decimal number, and folders
    // get an empty content.
    stat(entry.path().c_str(), &info);
    tree[fs::relative(entry.path(), folder).string()] =
        std::to_string(info.st_mode & 07777) + " " +
        (entry.is_directory() ? "" : read_file(entry.path().string()));
  }
  return tree;
}

size_t entries_in(const std::string& folder) {
  // Counts only the direct entries of the folder, not deeper ones.
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class DiskDriveTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("c");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
    // Nothing of an image may come here: it is read in place.
    sandbox_.env["TMPDIR"] = sandbox_.folder("tmp");
  }

  std::string fat(const std::string& name, const DiskFiles& files) {
    std::string error;
    const std::string image = sandbox_.path(name);
    // EXPECT rather than ASSERT: a failed build is reported and the path is still returned.
    EXPECT_TRUE(make_fat_image(sandbox_, image, {"-f", "1440"}, "", files, &error)) << error;
    return image;
  }

  RunResult install(const std::string& answers) {
    return sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, answers, sandbox_.path("c"), 10);
  }

  Sandbox sandbox_;
};

TEST_F(DiskDriveTest, SampleInstallsFromItsImagesAsFromItsFolders) {
  const std::string answers = read_file(TEST_SAMPLE_DIR "/answers.txt");
  // A colon-separated list puts several disks in drive A, in the order they are asked for.
  sandbox_.env["DOS_DRIVE_A"] = TEST_DISKS_DIR "/disk1:" TEST_DISKS_DIR "/disk2";
  const RunResult from_folders = install(answers);
  ASSERT_EQ(from_folders.status, 1) << from_folders.out << from_folders.err;
  // Moving the result away lets the image install write into an empty C:\QM.
  fs::rename(sandbox_.path("c/QM"), sandbox_.path("from-folders"));

  sandbox_.env["DOS_DRIVE_A"] = TEST_DISKS_DIR "/DISK1.IMG:" TEST_DISKS_DIR "/DISK2.IMG";
  const RunResult from_images = install(answers);
  EXPECT_EQ(from_images.status, 1) << from_images.out << from_images.err;
  // The images must give the same output, the same modes and contents, and leave nothing in the
  // temporary folder.
  EXPECT_EQ(from_images.out, from_folders.out);
  EXPECT_EQ(from_images.err, from_folders.err);
  EXPECT_EQ(files_and_modes(sandbox_.path("c/QM")),
            files_and_modes(sandbox_.path("from-folders")));
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
}

TEST_F(DiskDriveTest, ChangerOfThreeDisksFindsTheFileOnTheThird) {
  const std::string one =
      fat("one.img", {{"INSTALL.LST", "Quelmara\r\nC:\\QM\r\n+THIRD.TXT\r\n"}});
  sandbox_.write("two/OTHER.TXT", "other");
  const std::string three = fat("three.img", {{"SUB/X.TXT", "x"}, {"THIRD.TXT", "third"}});
  sandbox_.env["DOS_DRIVE_A"] = one + ":" + sandbox_.path("two") + ":" + three;
  // "\n" accepts the default destination; 'x' and 'y' each answer one disk prompt, moving from the
  // image to the folder and then to the second image, hence two prompts.
  const RunResult result = install("\nxy");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::string prompt = std::string("A:\\ does not contain THIRD.TXT. \n") + kDiskPrompt + "\n";
  EXPECT_EQ(result.out, "\n\n" + prompt + prompt + "copy A:\\THIRD.TXT C:\\QM\\THIRD.TXT\n" +
                            "        1 file(s) copied\n" + kFirstProduct);
  EXPECT_EQ(sandbox_.read("c/QM/THIRD.TXT"), "third");
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
}

// A 1.44 MB image with a file of four clusters first, one of two, and
// SUB\INNER, made hostile by `patch`.
struct HostileCase {
  const char* what;
  std::function<void(Floppy&)> patch;
  const char* error;
};

TEST_F(DiskDriveTest, HostileImagesAreRefusedWhole) {
  const std::string image = fat(
      "hostile.img", {{"LONG.DAT", std::string(2048, 'L')}, {"OTHER.DAT", std::string(1024, 'O')},
                      {"SUB/INNER/X.TXT", "x"}, {"INSTALL.LST", "Q\r\nC:\\QM\r\n+LONG.DAT\r\n"}});
  // Looks up the clusters that the patches use: LONG.DAT's first and second cluster, SUB's cluster
  // and INNER's entry inside it.
  const Floppy made(read_file(image));
  const size_t long_entry = made.entry("LONG    DAT");
  const uint16_t first = made.first_cluster(long_entry);
  const uint16_t second = made.fat(first);
  const uint16_t sub = made.first_cluster(made.entry("SUB        "));
  const size_t inner = made.entry("INNER      ", sub);
  // For example, "a chain that loops" makes the cluster after the second one point back to the
  // first. "a size beyond its chain" sets 2049, one byte more than the 2048 written.
  const HostileCase cases[] = {
      {"a chain that loops", [&](Floppy& f) { f.set_fat(f.fat(second), first); },
       "the cluster chain of \\LONG.DAT loops"},
      {"a chain that leaves the disk", [&](Floppy& f) { f.set_fat(second, 0xFF0); },
       "the cluster chain of \\LONG.DAT leaves the disk"},
      {"a first cluster off the disk", [&](Floppy& f) { f.set_first_cluster(long_entry, 4000); },
       "the cluster chain of \\LONG.DAT leaves the disk"},
      {"a chain into a free cluster", [&](Floppy& f) { f.set_fat(first, 2000); },
       "the cluster chain of \\LONG.DAT runs into a free cluster"},
      {"a size beyond its chain", [&](Floppy& f) { f.set_size(long_entry, 2049); },
       "\\LONG.DAT is larger than its cluster chain"},
      {"two files on one chain",
       [&](Floppy& f) { f.set_first_cluster(f.entry("OTHER   DAT"), second); },
       "the cluster chain of \\OTHER.DAT crosses another one"},
      {"a folder that contains itself", [&](Floppy& f) { f.set_first_cluster(inner, sub); },
       "the folder \\SUB\\INNER leads back into a folder already read"},
      {"a folder that leads to the root", [&](Floppy& f) { f.set_first_cluster(inner, 0); },
       "the folder \\SUB\\INNER leads back to the root"},
      {"a name DOS cannot hold", [&](Floppy& f) { f.bytes()[long_entry + 2] = '/'; },
       "the folder \\ holds a name DOS cannot hold"},
      {"an image cut in a file",
       [&](Floppy& f) { f.bytes().resize(f.cluster_offset(first) + 1000); },
       "\\LONG.DAT lies past the end of the image"},
      {"an image cut in its FAT", [&](Floppy& f) { f.bytes().resize(1000); },
       "the FAT lies past the end of the image"},
  };
  sandbox_.env["DOS_DRIVE_A"] = image;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case patches a fresh copy of the good image and writes it over the file, so the patches
    // never add up.
    Floppy hostile = made;
    c.patch(hostile);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << hostile.bytes();
    const RunResult result = install("\n");
    EXPECT_FALSE(result.timed_out);
    // The image is refused before any prompt or copy: nothing on stdout, and nothing in C or the
    // temporary folder.
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Cannot read disk image " + image + ": " + c.error + "\n");
    EXPECT_EQ(entries_in(sandbox_.path("c")), 0u);
    EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
  }
}

// A folder of more than 65,536 entries is damage (here a chain of 2 GiB):
// the image is refused, and nothing of it is written.
TEST_F(DiskDriveTest, AFolderOfMoreThan65536EntriesIsRefused) {
  const std::string image = sandbox_.path("big.img");
  write_big_folder_image(image, kBigFolderVolumeClusters);
  sandbox_.env["DOS_DRIVE_A"] = image;
  // Even a bare drive change reads the whole image and fails.
  const RunResult result = sandbox_.run(interpreter_binary(), {"command.com", "/c", "A:"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Cannot read disk image " + image + ": the folder \\BIG holds more than 65536 entries\n");
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
}

TEST_F(DiskDriveTest, AFileThatIsNoDiskIsRefusedAtStart) {
  sandbox_.write("a/INSTALL.LST", "Q\r\nC:\\QM\r\n+README.TXT\r\n");
  // The first disk is a valid folder, yet the file made of 'n' bytes in the second place is
  // refused at start by both programs.
  sandbox_.write("notes.img", std::string(1474560, 'n'));
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a") + ":" + sandbox_.path("notes.img");
  const std::string refusal =
      "Cannot use " + sandbox_.path("notes.img") + " as drive A: it is no folder, FAT image or CD image.\n";
  const RunResult installer = install("\n");
  EXPECT_EQ(installer.status, 255);
  EXPECT_EQ(installer.out, "");
  EXPECT_EQ(installer.err, refusal);
  const RunResult interpreter = sandbox_.run(interpreter_binary(), {"command.com", "/c", "A:"});
  EXPECT_EQ(interpreter.status, 1);
  EXPECT_EQ(interpreter.err, refusal);
  EXPECT_EQ(entries_in(sandbox_.path("c")), 0u);
}

// An image that has become something else by the time its disk goes in
// (a FIFO would block the read for ever) reads as an empty disk, with a
// message, and the prompt comes back.
TEST_F(DiskDriveTest, AnImageThatIsNoLongerAFileReadsAsAnEmptyDisk) {
  const std::string one = fat("one.img", {{"INSTALL.LST", "Q\r\nC:\\QM\r\n+TWO.TXT\r\n"}});
  const std::string two = sandbox_.path("two.img");
  const std::string prompt = "A:\\ does not contain TWO.TXT.";
  sandbox_.env["DOS_DRIVE_A"] = one + ":" + two;
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(two.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(two); }},
      {"a character device", [&] { fs::create_symlink("/dev/null", two); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // two.img is first rebuilt as a valid image so that the start-up check passes; it is replaced
    // only after the disk prompt appears.
    fs::remove_all(two);
    fat("two.img", {{"TWO.TXT", "two"}});
    TerminalRun run(installer_binary(), {"A:\\INSTALL.EXE"}, sandbox_.env, sandbox_.path("c"));
    ASSERT_TRUE(run.wait_for_key_input());
    run.type("\r");
    ASSERT_TRUE(run.wait_for("strike any key"));
    fs::remove(two);
    c.make();
    // A key press asks for the next disk, which is now the replaced two.img.
    run.type("x");
    // The message, then the prompt again.
    ASSERT_TRUE(run.wait_for("Cannot read disk image " + two + ": it is " + c.what + "\r\n" + prompt))
        << run.output();
    // Ctrl-C at the prompt ends the run with 128 + SIGINT and no copy.
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), 128 + SIGINT);
    EXPECT_FALSE(sandbox_.exists("c/QM/TWO.TXT"));
    EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
  }
}

TEST_F(DiskDriveTest, WritesOntoAnImageAreRefused) {
  const std::string image = sandbox_.path("DISK2.IMG");
  fs::copy_file(TEST_DISKS_DIR "/DISK2.IMG", image);
  const std::string before = read_file(image);
  sandbox_.env["DOS_DRIVE_A"] = image;
  sandbox_.write("c/NEW.TXT", "new");
  const auto run = [&](const std::string& command) {
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", command}, "",
                        sandbox_.path("c"));
  };
  // Copies onto the image, including over an existing file, and an extraction into it are all
  // denied.
  const RunResult copy = run("copy C:\\NEW.TXT A:\\NEW.TXT");
  EXPECT_EQ(copy.out, "Access denied - A:\\NEW.TXT\n        0 file(s) copied\n");
  const RunResult copy_over = run("copy C:\\NEW.TXT A:\\QM.EXE");
  EXPECT_EQ(copy_over.out, "Access denied - A:\\QM.EXE\n        0 file(s) copied\n");
  const RunResult extract = run("A:\\DATA.EXE /eA:\\");
  EXPECT_EQ(extract.out, "Access denied - A:\\\n");
  EXPECT_EQ(extract.status, 1);

  // The installer is run from drive B so that an image in A can be offered as the destination.
  sandbox_.write("a/INSTALL.LST", "Q\r\nC:\\QM\r\n");
  sandbox_.env["DOS_DRIVE_B"] = sandbox_.path("a");
  const RunResult installer = sandbox_.run(installer_binary(), {"B:\\INSTALL.EXE"}, "A:\\QM\n",
                                           sandbox_.path("c"));
  EXPECT_EQ(installer.status, 255);
  EXPECT_EQ(installer.out, "\n\nInvalid destination. Cannot install there.\n");
  // The image's bytes are unchanged after all these attempts.
  EXPECT_EQ(read_file(image), before);
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
}

// An image is read where it lies: nothing of it is written to the
// temporary folder, so nothing is left there whatever ends the run.
TEST_F(DiskDriveTest, NothingOfAnImageGoesToTheTemporaryFolder) {
  const std::string one = fat("one.img", {{"INSTALL.LST", "Q\r\nC:\\QM\r\n+TWO.TXT\r\n"}});
  const std::string before = read_file(one);
  sandbox_.env["DOS_DRIVE_A"] = one;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    TerminalRun run(installer_binary(), {"A:\\INSTALL.EXE"}, sandbox_.env, sandbox_.path("c"));
    ASSERT_TRUE(run.wait_for_key_input());
    // Checked before any signal as well, since SIGKILL gives the program no chance to clean up
    // afterwards.
    EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
    run.type("\r");
    ASSERT_TRUE(run.wait_for("strike any key"));
    // SIGINT is typed as Ctrl-C on the terminal; the other signals are sent with kill.
    if (signal_number == SIGINT) {
      run.type("\x03");
    } else {
      kill(run.pid(), signal_number);
    }
    EXPECT_EQ(run.wait_exit(), 128 + signal_number);
    EXPECT_EQ(entries_in(sandbox_.path("tmp")), 0u);
    EXPECT_EQ(read_file(one), before);
  }
}

}  // namespace
