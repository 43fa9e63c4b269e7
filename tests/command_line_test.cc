// The installer's command line on the host, through the real program: the
// disks and the folder named there (INSTALL [--into FOLDER] DISK...), help
// and version, wrong command lines and disks refused at start, and what a
// missing list file tells of where it was looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness.h"
#include "tests/images.h"

namespace fs = std::filesystem;

namespace {

const std::string kDisks = TEST_DISKS_DIR;
const std::string kProduct = std::string(TEST_SAMPLE_DIR) + "/product/";
const char kUnableToFindList[] = "Unable to find file: A:\\INSTALL.LST\n";
const char kCompleted[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
const char kUsageHint[] =
    ". Usage: INSTALL [--into FOLDER] [--] DISK... or INSTALL --check [--] DISK...; INSTALL --help "
    "tells more.\n";
const char kMappingHint[] =
    "Name the disks to install from: INSTALL [--into FOLDER] DISK...; or map the drives with "
    "DOS_DRIVE_A to DOS_DRIVE_Z, in capitals. INSTALL --help tells more.\n";

// The sample product as it lands in C:\QM: the files of its disks (the
// programs are made by the build) and the members of its archive.
std::map<std::string, std::string> installed_sample() {
  std::map<std::string, std::string> tree;
  for (const char* name : {"README.TXT", "SETUP.EXE", "QM.BAT"}) {
    tree[std::string("QM/") + name] = read_file(kDisks + "/disk1/" + name);
  }
  for (const char* name : {"MAPS.DAT", "SOUNDS.DAT", "HELP.TXT"}) {
    tree[std::string("QM/") + name] = read_file(kProduct + name);
  }
  tree["QM/msdos.exe"] = read_file(kDisks + "/disk2/QM.EXE");
  return tree;
}

// The sample's answers: Enter at the destination, a key at the disk prompt.
std::string sample_answers() { return read_file(std::string(TEST_SAMPLE_DIR) + "/answers.txt"); }

class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("c");
    sandbox_.folder("here");
    // Nothing of an image may come here: it is read in place.
    sandbox_.env["TMPDIR"] = sandbox_.folder("tmp");
  }

  // Runs the installer as a user does, by its host path, with `arguments`,
  // from the sandbox's folder `cwd`.
  RunResult install(const std::vector<std::string>& arguments, const std::string& answers = "",
                    const std::string& cwd = "here") {
    std::vector<std::string> argv = {installer_binary()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return sandbox_.run(installer_binary(), argv, answers, sandbox_.path(cwd));
  }

  // A folder disk `name` holding `files`.
  std::string folder_disk(const std::string& name, const std::map<std::string, std::string>& files) {
    for (const auto& [file, content] : files) sandbox_.write(name + "/" + file, content);
    return sandbox_.folder(name);
  }

  bool nothing_made() { return fs::is_empty(sandbox_.path("c")) && fs::is_empty(sandbox_.path("tmp")); }

  Sandbox sandbox_;
};

// The one command installs as the drive variables do, byte for byte, with
// the disks as images, folders or both, from any folder: the programs it
// starts (COPY, the archive) see the same drives, and the interpreter is
// the command.com beside INSTALL. A parent's drive state in the
// environment is not taken.
TEST_F(CommandLineTest, InstallsTheDisksNamedIntoTheFolderNamed) {
  Sandbox reference;
  reference.folder("c");
  reference.env["DOS_DRIVE_A"] = kDisks + "/DISK1.IMG:" + kDisks + "/DISK2.IMG";
  reference.env["DOS_DRIVE_C"] = reference.path("c");
  reference.env["COMSPEC"] = interpreter_binary();
  const RunResult by_variables = reference.run(installer_binary(), {"A:\\INSTALL.EXE"},
                                               sample_answers(), reference.path("c"));
  ASSERT_EQ(by_variables.status, 1) << by_variables.out << by_variables.err;
  ASSERT_EQ(reference.tree("c"), installed_sample());

  const std::string image1 = kDisks + "/DISK1.IMG";
  const std::string image2 = kDisks + "/DISK2.IMG";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string cwd;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"images, --into last", {image1, image2, "--into", sandbox_.path("c")}, "here", {}},
      {"images, --into= first", {"--into=" + sandbox_.path("c"), image1, image2}, "here", {}},
      {"folders, --into relative", {kDisks + "/disk1", kDisks + "/disk2", "--into", "../c"}, "here",
       {}},
      {"an image and a folder, into the current folder", {image1, kDisks + "/disk2"}, "c", {}},
      {"images after --", {"--into", sandbox_.path("c"), "--", image1, image2}, "here", {}},
      {"a parent's drive state and variables in the environment",
       {image1, image2, "--into", sandbox_.path("c")},
       "here",
       {{"DOS_DRIVE_A", sandbox_.path("here")},
        {"DOS_DRIVE_C", sandbox_.path("here")},
        {"DOS_DISK_CHANGES", "1"},
        {"DOS_CURRENT_DRIVE", "A"},
        {"DOS_IMAGE_A1", sandbox_.path("here")},
        {"DOS_CWD_C", "\\QM"}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(sandbox_.path("c/QM"));
    sandbox_.env = c.env;
    sandbox_.env["TMPDIR"] = sandbox_.path("tmp");
    const RunResult result = install(c.arguments, sample_answers(), c.cwd);
    EXPECT_EQ(result.status, 1) << c.what << "\n" << result.err;
    EXPECT_EQ(result.out, by_variables.out) << c.what;
    EXPECT_EQ(sandbox_.tree("c"), installed_sample()) << c.what;
    EXPECT_TRUE(fs::is_empty(sandbox_.path("here"))) << c.what;
    EXPECT_TRUE(fs::is_empty(sandbox_.path("tmp"))) << c.what << ": nothing of the images is written";
  }
}

// A CD image as the first disk is drive D:, a DOS machine's CD drive, and
// the program starts from it: D:\INSTALL.LST is read, the files are copied
// from D:, and nothing asks for another disk.
TEST_F(CommandLineTest, ACdImageIsDriveD) {
  DiskFiles files;
  for (const char* name : {"INSTALL.LST", "README.TXT", "SETUP.EXE", "QM.BAT"}) {
    files[name] = read_file(kDisks + "/disk1/" + name);
  }
  for (const char* name : {"DATA.EXE", "QM.EXE"}) files[name] = read_file(kDisks + "/disk2/" + name);
  std::string error;
  ASSERT_TRUE(make_iso_image(sandbox_, sandbox_.path("QM.ISO"), "QM", files, &error)) << error;
  const RunResult result = install({"../QM.ISO", "--into", "../c"}, "\n");
  EXPECT_EQ(result.status, 1) << result.err;
  std::string copies;
  for (const char* name : {"README.TXT", "SETUP.EXE", "QM.BAT"}) {
    copies += std::string("copy D:\\") + name + " C:\\QM\\" + name + "\n        1 file(s) copied\n";
  }
  EXPECT_EQ(result.out, "\n\n" + copies +
                            "  Extracting C:\\QM\\MAPS.DAT\n  Extracting C:\\QM\\SOUNDS.DAT\n"
                            "  Extracting C:\\QM\\HELP.TXT\n"
                            "copy D:\\QM.EXE C:\\QM\\QM.EXE\n        1 file(s) copied\n" +
                            kCompleted);
  EXPECT_EQ(sandbox_.tree("c"), installed_sample());
}

// The programs the installer starts map the drives of its command line:
// a host program run as an archive entry runs in C:\QM, the folder of
// --into, started as A:\PROBE.EXE from the folder disk.
TEST_F(CommandLineTest, ProgramsStartedSeeTheSameDrives) {
  const std::string disk = folder_disk("disk", {{"INSTALL.LST", "Q\nC:\\QM\n*PROBE.EXE\n"}});
  fs::copy_file(TEST_BIN_DIR "/probe", disk + "/PROBE.EXE");
  sandbox_.env["DOS_HOST_PROGRAMS"] = "1";
  const RunResult result = install({disk, "--into", sandbox_.path("c")}, "\n");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.out.find("\narg1=/eC:\\QM\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\ncwd=" + sandbox_.path("c/QM") + "\n"), std::string::npos)
      << result.out;
}

// A disk that begins with '-' is named after "--"; before it, it is an
// unknown option.
TEST_F(CommandLineTest, ADiskNamedLikeAnOptionComesAfterTheEndOfOptions) {
  folder_disk("here/--help", {{"INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n"}, {"README.TXT", "read me"}});
  const RunResult result = install({"--into", "../c", "--", "--help"}, "\n");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(sandbox_.read("c/QM/README.TXT"), "read me");
  const RunResult unknown = install({"-x"}, "\n");
  EXPECT_EQ(unknown.status, 255);
  EXPECT_EQ(unknown.err, "Unknown option -x (a DISK that starts with '-' goes after --)" +
                             std::string(kUsageHint));
}

// Help and version are written to standard output with status 0, and
// nothing else is done: not even drives that cannot be used are looked at.
TEST_F(CommandLineTest, HelpAndVersionDoNothing) {
  folder_disk("a", {{"INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n"}, {"README.TXT", "read me"}});
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
  sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
  sandbox_.env["COMSPEC"] = interpreter_binary();
  const RunResult help = install({"--help"}, "\n");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part :
       {"Usage: INSTALL [--into FOLDER] [--] DISK...\n", "INSTALL --help | -h | /?\n",
        "  --into FOLDER  the existing folder that becomes drive C:", "DOS_DRIVE_A to DOS_DRIVE_Z\n",
        "COMSPEC", "Exit status: 1 when the installation completed, 255 after any failure\n"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"-h"}, help.out},
      {{"/?"}, help.out},
      {{"/?", "--bogus"}, help.out},
      {{"DISKX.IMG", "--help"}, help.out},
      {{"--into", sandbox_.path("c"), "-h", "--bogus"}, help.out},
      {{"--version"}, "INSTALL 1.0\n"},
      {{"nowhere", "--version", "--help"}, "INSTALL 1.0\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = install(c.arguments, "\n");
    EXPECT_EQ(result.status, 0) << c.arguments[0];
    EXPECT_EQ(result.out, c.out) << c.arguments[0];
    EXPECT_EQ(result.err, "") << c.arguments[0];
  }
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("DISKX.IMG");
  EXPECT_EQ(install({"--help"}).status, 0);
  EXPECT_TRUE(nothing_made());
}

// Help that cannot be written is no success; the other standard
// descriptors closed do not matter to it.
TEST_F(CommandLineTest, HelpIsASuccessOnlyWhenWritten) {
  const struct {
    const char* closed;
    int status;
  } cases[] = {{"1", 255}, {"0", 0}, {"2", 0}};
  for (const auto& c : cases) {
    const RunResult result = sandbox_.run(
        TEST_BIN_DIR "/hostile_start",
        {"hostile_start", "--close", c.closed, installer_binary(), "INSTALL", "--help"});
    EXPECT_EQ(result.status, c.status) << "descriptor " << c.closed << " closed";
  }
}

TEST_F(CommandLineTest, WrongCommandLinesAreRefusedBeforeAnything) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "Unknown option --bogus (a DISK that starts with '-' goes after --)"},
      {{"DISK1.IMG", "--int", "c"}, "Unknown option --int (a DISK that starts with '-' goes after --)"},
      {{"DISK1.IMG", "--into"}, "--into needs a folder"},
      {{"--into", "../c", "--into=../c"}, "--into is given twice"},
      {{""}, "An empty DISK or FOLDER names no disk"},
      {{"--into="}, "An empty DISK or FOLDER names no disk"},
      {{"--into", ""}, "An empty DISK or FOLDER names no disk"},
      {{"--", ""}, "An empty DISK or FOLDER names no disk"},
  };
  for (const auto& c : cases) {
    const RunResult result = install(c.arguments, "\n");
    EXPECT_EQ(result.status, 255) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_EQ(result.err, c.message + kUsageHint);
  }
  EXPECT_TRUE(nothing_made());
}

// A drive the command line or a variable names that cannot be a disk is
// refused at start, naming the path and what named it; nothing is made.
TEST_F(CommandLineTest, DisksThatCannotBeUsedAreRefusedAtStart) {
  const std::string image = kDisks + "/DISK1.IMG";
  sandbox_.write("notes.txt", "not a disk");
  ASSERT_EQ(mkfifo(sandbox_.path("fifo").c_str(), 0600), 0);
  fs::create_symlink(sandbox_.path("gone.img"), sandbox_.path("dangling.img"));
  fs::create_symlink(sandbox_.path("loop.img"), sandbox_.path("loop.img"));
  sandbox_.folder("with:colon");
  const std::string missing = " there is no such file or folder";
  const std::string refused = " it is no folder, FAT image or CD image.\n";
  const struct {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{"DISKX.IMG"}, {},
       "Cannot use " + sandbox_.path("here/DISKX.IMG") + " as drive A:" + missing +
           " (named on the command line).\n"},
      {{image, sandbox_.path("DISK3.IMG")}, {},
       "Cannot use " + sandbox_.path("DISK3.IMG") + " as drive A:" + missing +
           " (named on the command line).\n"},
      {{sandbox_.path("dangling.img")}, {},
       "Cannot use " + sandbox_.path("dangling.img") + " as drive A:" + missing +
           " (named on the command line).\n"},
      {{sandbox_.path("loop.img")}, {},
       "Cannot use " + sandbox_.path("loop.img") + " as drive A: Too many levels of symbolic links"
           " (named on the command line).\n"},
      {{"../notes.txt"}, {}, "Cannot use " + sandbox_.path("notes.txt") + " as drive A:" + refused},
      {{"../fifo"}, {}, "Cannot use " + sandbox_.path("fifo") + " as drive A:" + refused},
      {{"/dev/null"}, {}, "Cannot use /dev/null as drive A:" + refused},
      {{"../with:colon"}, {},
       "Cannot use " + sandbox_.path("with:colon") +
           " as drive A: its path holds a ':', which parts the disks of a drive (named on the "
           "command line).\n"},
      {{image, "--into", sandbox_.path("nowhere")}, {},
       "Cannot use " + sandbox_.path("nowhere") + " as drive C:" + missing + " (named by --into).\n"},
      {{image, "--into", "../notes.txt"}, {},
       "Cannot use " + sandbox_.path("notes.txt") + " as drive C: it is no folder (named by --into).\n"},
      {{image, "--into", image}, {},
       "Cannot use " + image + " as drive C: it is no folder (named by --into).\n"},
      {{}, {{"DOS_DRIVE_A", "DISKX.IMG"}, {"DOS_DRIVE_C", sandbox_.path("c")}},
       "Cannot use " + sandbox_.path("here/DISKX.IMG") + " as drive A:" + missing +
           " (set by DOS_DRIVE_A).\n"},
      {{}, {{"DOS_DRIVE_A", image + ":" + sandbox_.path("DISK3.IMG")}, {"DOS_DRIVE_C", sandbox_.path("c")}},
       "Cannot use " + sandbox_.path("DISK3.IMG") + " as drive A:" + missing +
           " (set by DOS_DRIVE_A).\n"},
      {{}, {{"DOS_DRIVE_A", image}, {"DOS_DRIVE_C", "/nonexistent"}},
       "Cannot use /nonexistent as drive C:" + missing + " (set by DOS_DRIVE_C).\n"},
  };
  for (const auto& c : cases) {
    sandbox_.env = c.env;
    sandbox_.env["TMPDIR"] = sandbox_.path("tmp");
    sandbox_.env["COMSPEC"] = interpreter_binary();
    const RunResult result = install(c.arguments, "\n");
    EXPECT_EQ(result.status, 255) << c.err;
    EXPECT_EQ(result.out, "") << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(result.timed_out) << c.err;
  }
  EXPECT_TRUE(nothing_made());
}

// Links to a disk or to the folder are followed where they lead.
TEST_F(CommandLineTest, LinksToADiskAndToTheFolderAreFollowed) {
  fs::create_symlink(kDisks + "/DISK1.IMG", sandbox_.path("one.img"));
  fs::create_symlink(kDisks + "/disk2", sandbox_.path("two"));
  fs::create_symlink(sandbox_.path("c"), sandbox_.path("target"));
  const RunResult result = install({"../one.img", "../two", "--into", "../target"}, sample_answers());
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(sandbox_.tree("c"), installed_sample());
}

// On the disks of the command line the program is A:\NAME.EXE for its own
// name NAME, so that a renamed copy reads its own list file, when DOS can
// keep that name; else A:\INSTALL.EXE. COMSPEC, when set, is kept, and
// without it a copy with no command.com beside it finds no interpreter.
TEST_F(CommandLineTest, TheProgramIsOnTheFirstDiskUnderItsOwnName) {
  const std::string disk = folder_disk("disk", {{"INSTALL.LST", "Q\nC:\\QM\n+README.TXT\n"},
                                               {"SETUP2.LST", "Q\nC:\\S2\n+README.TXT\n"},
                                               {"README.TXT", "read me"}});
  sandbox_.folder("bin");
  for (const char* name : {"setup2", "my-installer", "command.com"}) {
    fs::copy_file(std::string(TEST_BIN_DIR) + "/" + (std::string(name) == "command.com" ? "command.com" : "INSTALL"),
                  sandbox_.path(std::string("bin/") + name));
  }
  const struct {
    const char* program;
    std::string installed;
  } cases[] = {{"setup2", "c/S2/README.TXT"}, {"my-installer", "c/QM/README.TXT"}};
  for (const auto& c : cases) {
    const std::string program = sandbox_.path(std::string("bin/") + c.program);
    const RunResult result =
        sandbox_.run(program, {program, disk, "--into", sandbox_.path("c")}, "\n", sandbox_.path("here"));
    EXPECT_EQ(result.status, 1) << c.program << "\n" << result.out << result.err;
    EXPECT_EQ(sandbox_.read(c.installed), "read me") << c.program;
  }

  fs::remove(sandbox_.path("bin/command.com"));
  const std::string program = sandbox_.path("bin/setup2");
  const char no_interpreter[] = "COMMAND.com not found. Check your COMSPEC setting.\n";
  EXPECT_EQ(sandbox_.run(program, {program, disk}, "\n", sandbox_.path("here")).out, no_interpreter);
  sandbox_.env["COMSPEC"] = sandbox_.path("NOCOMMAND.COM");
  EXPECT_EQ(install({disk}, "\n").out, no_interpreter);
}

// A list file not found names, on standard error, the host path looked at
// and how its drive was mapped, with the ways to map drives; standard
// output keeps its line.
TEST_F(CommandLineTest, AMissingListFileTellsWhereItWasLookedFor) {
  sandbox_.folder("bin");
  fs::copy_file(installer_binary(), sandbox_.path("bin/INSTALL"));
  const std::string program = sandbox_.path("bin/INSTALL");
  const std::string empty = sandbox_.folder("empty");
  const std::string image = kDisks + "/DISK2.IMG";
  const std::string default_a =
      "A:\\INSTALL.LST was looked for as " + sandbox_.path("bin/INSTALL.LST") + ": drive A: is " +
      sandbox_.path("bin") + " (the program's folder, as no DOS_DRIVE_* variable is set).\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    std::string out;
    std::string err;
  } cases[] = {
      {"a variable misnamed", {}, {{"DOS_A", empty}}, kUnableToFindList, default_a},
      {"a variable in small letters", {}, {{"dos_drive_a", empty}}, kUnableToFindList, default_a},
      {"the command line's folder disk", {empty}, {}, kUnableToFindList,
       "A:\\INSTALL.LST was looked for as " + empty +
           "/INSTALL.LST: drive A: is " + empty + " (named on the command line).\n"},
      {"the command line's image", {image}, {}, kUnableToFindList,
       "A:\\INSTALL.LST was looked for on the disk image " + image +
           " in drive A: (named on the command line).\n"},
      {"a variable's folder, the program on no drive", {},
       {{"DOS_DRIVE_A", empty}, {"DOS_DRIVE_C", sandbox_.path("c")}},
       "Unable to find file: INSTALL.LST\n",
       "INSTALL.LST (A:\\INSTALL.LST) was looked for as " + empty + "/INSTALL.LST: drive A: is " +
           empty + " (set by DOS_DRIVE_A).\n"},
  };
  for (const auto& c : cases) {
    sandbox_.env = c.env;
    sandbox_.env["COMSPEC"] = interpreter_binary();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const RunResult result = sandbox_.run(program, argv, "\n", sandbox_.path("here"));
    EXPECT_EQ(result.status, 255) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err + kMappingHint) << c.what;
  }

  // Started under the name of a drive that is not mapped.
  sandbox_.env = {{"DOS_DRIVE_A", empty}, {"COMSPEC", interpreter_binary()}};
  const RunResult unmapped = sandbox_.run(program, {"B:\\INSTALL.EXE"}, "\n", sandbox_.path("here"));
  EXPECT_EQ(unmapped.out, "Unable to find file: B:\\INSTALL.LST\n");
  EXPECT_EQ(unmapped.err,
            "B:\\INSTALL.LST was not looked for: its drive is not mapped, or it leads out of its "
            "folder.\n" + std::string(kMappingHint));
}

}  // namespace
