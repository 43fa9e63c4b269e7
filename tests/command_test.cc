#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>

#include "tests/harness.h"
#include "tests/images.h"

namespace {

class InterpreterTest : public testing::Test {
 protected:
  // Every InterpreterTest starts from these two drives; tests that expect C:\QM to end up empty
  // rely on SetUp creating the folder and no file in it.
  void SetUp() override {
    sandbox_.write("a/README.TXT", "read me\n");
    sandbox_.folder("c/QM");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
  }

  // Runs "command.com /c LINE" with C:\ as the current directory.
  RunResult run(const std::string& line) {
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", line}, "",
                        sandbox_.path("c"));
  }

  // The probe is a host program: the user allows such programs on disks.
  void install_probe(const std::string& relative) {
    // std::filesystem::copy_file with default options throws if the destination exists, so each
    // test installs the probe at most once per path.
    std::filesystem::copy_file(TEST_BIN_DIR "/probe", sandbox_.path(relative));
    // Without this variable the interpreter refuses to run a host program from a disk, as
    // HostProgramsOnADiskRunOnlyWhenAllowed shows.
    sandbox_.env["DOS_HOST_PROGRAMS"] = "1";
  }

  void link(const std::string& target, const std::string& relative) {
    // An ASSERT inside a void helper returns only from the helper, so a failed symlink is reported
    // with its path but the test goes on.
    ASSERT_EQ(symlink(target.c_str(), sandbox_.path(relative).c_str()), 0) << relative;
  }

  Sandbox sandbox_;
};

TEST_F(InterpreterTest, CopiesAFileKeepingItsTime) {
  // Sets both access and modification time to a fixed past value, so a copy stamped with the
  // current time would fail the st_mtime check.
  struct utimbuf old_time = {1000000000, 1000000000};
  ASSERT_EQ(utime(sandbox_.path("a/README.TXT").c_str(), &old_time), 0);
  const RunResult result = run("copy A:\\README.TXT C:\\QM\\README.TXT");
  EXPECT_EQ(result.out, "        1 file(s) copied\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(sandbox_.read("c/QM/README.TXT"), "read me\n");
  struct stat info;
  ASSERT_EQ(stat(sandbox_.path("c/QM/README.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
  // Exactly one entry means that any temporary file used while copying is gone once COPY returns.
  EXPECT_EQ(sandbox_.tree("c/QM").size(), 1u) << "no temporary file is left";
}

TEST_F(InterpreterTest, CopiesIntoADirectoryAndReplacesAnOldFile) {
  sandbox_.write("c/QM/README.TXT", "an older and longer text\n");
  // Lower-case names are accepted, and a destination naming a folder takes the source's name; the
  // exact map shows that the longer old text is replaced whole, with no tail left over.
  const RunResult result = run("copy a:\\readme.txt c:\\qm");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"README.TXT", "read me\n"}}));
}

TEST_F(InterpreterTest, RefusesWhatCannotBeCopied) {
  struct Case {
    const char* line;
    const char* out;
  };
  // Each line ends with status 1. The last two fail while the arguments are checked, so no count
  // line is printed. "A:\" as a destination resolves to the source itself, and "A:\readme.txt"
  // names it in another case, so both count as copying a file onto itself.
  const Case cases[] = {
      {"copy A:\\NONE.TXT C:\\QM", "File not found - A:\\NONE.TXT\n        0 file(s) copied\n"},
      {"copy A:\\ C:\\QM", "File not found - A:\\\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT A:\\readme.txt",
       "File cannot be copied onto itself\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT A:\\", "File cannot be copied onto itself\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT C:\\NEW\\SUB\\X.TXT",
       "File creation error - C:\\NEW\\SUB\\X.TXT\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT Q:\\X.TXT", "Invalid drive specification\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT", "Required parameter missing\n"},
      {"copy A:\\README.TXT C:\\ C:\\QM", "Too many parameters - C:\\QM\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.line);
    EXPECT_EQ(result.out, c.out) << c.line;
    EXPECT_EQ(result.status, 1) << c.line;
  }
  // Drive A still holds only its one unchanged file. tree("c") is empty even though C:\QM exists,
  // so it lists files only; this shows that no case wrote a file anywhere under C.
  EXPECT_EQ(sandbox_.read("a/README.TXT"), "read me\n");
  EXPECT_EQ(sandbox_.tree("a").size(), 1u);
  EXPECT_TRUE(sandbox_.tree("c").empty());
}

// As cp without -p: the permission bits without set-id or sticky bits,
// under the umask, and always writable by the owner.
TEST_F(InterpreterTest, CopiesPermissionBitsUnderTheUmask) {
  struct Case {
    mode_t source;
    mode_t umask;
    mode_t copy;
  };
  // For example, {0777, 0277, 0700}: the umask clears the owner's write bit, yet the copy is 0700,
  // so owner write is added after the umask is applied. {06777, 022, 0755} shows that the set-id
  // bits are dropped.
  const Case cases[] = {
      {06777, 022, 0755}, {06777, 077, 0700}, {01777, 022, 0755}, {02750, 0, 0750},
      {0444, 022, 0644},  {0444, 077, 0600},  {0400, 022, 0600},  {0755, 022, 0755},
      {0755, 077, 0700},  {0600, 022, 0600},  {0666, 0, 0666},    {0777, 0277, 0700},
  };
  const std::string source = sandbox_.path("a/README.TXT");
  // As root, the source is given to "nobody" so that the st_uid check proves the copy belongs to
  // the caller rather than to the source's owner.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(source.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(source.c_str(), c.source), 0);
    // The umask is process-wide and inherited by the child, so it is set only around the run and
    // restored before any assertion can return early.
    const mode_t old_umask = umask(c.umask);
    const RunResult result = run("copy A:\\README.TXT C:\\QM");
    umask(old_umask);
    EXPECT_EQ(result.status, 0) << std::oct << c.source << " " << c.umask;
    struct stat info;
    ASSERT_EQ(stat(sandbox_.path("c/QM/README.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.copy) << std::oct << c.source << " " << c.umask;
    EXPECT_EQ(info.st_uid, geteuid());
    // Removing the copy makes every case create a new file, so its mode comes from creation and
    // not from the file left by an earlier case.
    ASSERT_EQ(unlink(sandbox_.path("c/QM/README.TXT").c_str()), 0);
  }
}

// Host links on the drives that lead to the folder beside them: COPY reads
// nothing from there and writes nothing there; links inside still work.
TEST_F(InterpreterTest, CopyStaysInsideTheDrivesThroughLinks) {
  sandbox_.write("outside/SECRET", "secret");
  sandbox_.write("outside/KEEP.TXT", "keep");
  const std::map<std::string, std::string> outside = sandbox_.tree("outside");
  // A:\LINKED.TXT and C:\OUT lead into the outside folder.
  link("../outside/SECRET", "a/LINKED.TXT");
  link("../outside", "c/OUT");
  // C:\a leads back to C itself, so C:\b ("a/..") resolves to the folder above the drive, and
  // C:\b\outside resolves to the outside folder through two links.
  link(".", "c/a");
  link("a/..", "c/b");
  // A dangling link: writing through it would create outside/NEW.TXT.
  link("../outside/NEW.TXT", "c/DANGLE.TXT");
  // Both of these links stay inside their drive and must keep working.
  link("QM", "c/DOCS");
  link("README.TXT", "a/INSIDE.TXT");
  struct Case {
    const char* line;
    const char* out;
  };
  // A source linked off the drive reads as missing, while a destination off the drive is "Access
  // denied"; OUT\NEW.TXT is resolved from the current directory C:\.
  const Case cases[] = {
      {"copy A:\\LINKED.TXT C:\\QM", "File not found - A:\\LINKED.TXT\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT C:\\OUT", "Access denied - C:\\OUT\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT C:\\OUT\\KEEP.TXT",
       "Access denied - C:\\OUT\\KEEP.TXT\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT OUT\\NEW.TXT",
       "Access denied - OUT\\NEW.TXT\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT C:\\b\\outside",
       "Access denied - C:\\b\\outside\n        0 file(s) copied\n"},
      {"copy A:\\README.TXT C:\\DANGLE.TXT",
       "Access denied - C:\\DANGLE.TXT\n        0 file(s) copied\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.line);
    EXPECT_EQ(result.out, c.out) << c.line;
    EXPECT_EQ(result.status, 1) << c.line;
  }
  // The outside folder is byte for byte as before, and the dangling link is still a link rather
  // than a file created in its place.
  EXPECT_EQ(sandbox_.tree("outside"), outside);
  EXPECT_TRUE(sandbox_.tree("c/QM").empty());
  struct stat info;
  ASSERT_EQ(lstat(sandbox_.path("c/DANGLE.TXT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // The copy follows both inner links: it reads README.TXT's text but keeps the link's name,
  // INSIDE.TXT, and lands in C:\QM through C:\DOCS.
  const RunResult inside = run("copy A:\\INSIDE.TXT C:\\DOCS");
  EXPECT_EQ(inside.out, "        1 file(s) copied\n");
  EXPECT_EQ(sandbox_.tree("c/QM"),
            (std::map<std::string, std::string>{{"INSIDE.TXT", "read me\n"}}));
}

TEST_F(InterpreterTest, ChangesToMappedDrivesOnly) {
  // A bare drive letter, in either case, is accepted on its own for a mapped drive; E: has no
  // DOS_DRIVE_E.
  EXPECT_EQ(run("A:").status, 0);
  EXPECT_EQ(run("c:").status, 0);
  const RunResult result = run("E:");
  EXPECT_EQ(result.out, "Invalid drive specification\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(InterpreterTest, AnswersHelpAndVersionWithoutDrives) {
  // A drive that cannot be used would stop any start: help needs none.
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("nonexistent");
  // All three spellings print the same usage text.
  for (const char* option : {"/?", "-h", "--help"}) {
    const RunResult result = sandbox_.run(interpreter_binary(), {"command.com", option});
    EXPECT_NE(result.out.find("Usage: command.com /c COMMAND\n"), std::string::npos) << option;
    EXPECT_NE(result.out.find("Exit status: 0 when"), std::string::npos) << option;
    EXPECT_EQ(result.status, 0) << option;
  }
  const RunResult version = sandbox_.run(interpreter_binary(), {"command.com", "--version"});
  EXPECT_EQ(version.out, "command.com 1.0\n");
  EXPECT_EQ(version.status, 0);
  // A misspelled option is not taken as help and fails with status 1.
  EXPECT_EQ(sandbox_.run(interpreter_binary(), {"command.com", "--hlep"}).status, 1);
}

TEST_F(InterpreterTest, RunsAProgramWithItsArgumentsAndStatus) {
  install_probe("a/PROBE.EXE");
  // The expected output shows the bare name resolved to the upper-case PROBE.EXE path, the double
  // space giving no empty argument, "exit=7" passed through as text, and the host folder of C: as
  // the working directory.
  const RunResult result = run("A:\\probe one  two exit=7");
  EXPECT_EQ(result.out, "arg0=A:\\PROBE.EXE\narg1=one\narg2=two\narg3=exit=7\ncwd=" +
                            sandbox_.path("c") + "\n");
  EXPECT_EQ(result.status, 7);
}

TEST_F(InterpreterTest, FindsABareNameInTheCurrentDirectory) {
  install_probe("c/TOOL.COM");
  EXPECT_EQ(run("tool exit=3").status, 3);
  EXPECT_EQ(run("TOOL.COM").status, 0);
  const RunResult missing = run("A:\\TOOL");
  EXPECT_EQ(missing.out, "Bad command or file name\n");
  EXPECT_EQ(missing.status, 1);
}

TEST_F(InterpreterTest, ShellSyntaxIsPlainText) {
  install_probe("c/PROBE.EXE");
  // Shell metacharacters reach the program unchanged, split only at spaces.
  const RunResult result = run("probe a;touch${IFS}X & b|c >OUT `id` $(id)");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "arg0=C:\\PROBE.EXE\narg1=a;touch${IFS}X\narg2=&\narg3=b|c\narg4=>OUT\n"
                        "arg5=`id`\narg6=$(id)\ncwd=" + sandbox_.path("c") + "\n");
  // With no program named "touch" on the drives the line is refused, and no shell runs it.
  const RunResult not_a_program = run("touch X; echo hi > OUT");
  EXPECT_EQ(not_a_program.out, "Bad command or file name\n");
  EXPECT_EQ(not_a_program.status, 1);
  // Only the probe is under C, and neither X nor OUT exists, so none of the redirections or
  // commands took effect.
  EXPECT_EQ(sandbox_.tree("c").size(), 1u) << "nothing but the probe";
  EXPECT_FALSE(sandbox_.exists("X"));
  EXPECT_FALSE(sandbox_.exists("OUT"));
}

// The installer with its disk in A: and the hard disk C:, beside a folder
// that no drive holds.
class InstallerConfinementTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.write("outside/KEEP.TXT", "keep");
    sandbox_.write("outside/SECRET", "secret");
    sandbox_.write("disk/README.TXT", "read me\n");
    sandbox_.folder("c/QM");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
    outside_ = sandbox_.tree("outside");
  }

  void link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(symlink(target.c_str(), sandbox_.path(relative).c_str()), 0) << relative;
  }

  RunResult install(const std::string& entries, const std::string& input = "\n") {
    // The first two lines hold a product name and the default destination; the default input "\n"
    // accepts that destination, and a typed line replaces it.
    sandbox_.write("disk/INSTALL.LST", "Quelmara\nC:\\QM\n" + entries);
    return sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, input, sandbox_.path("c"));
  }

  Sandbox sandbox_;
  std::map<std::string, std::string> outside_;
};

TEST_F(InstallerConfinementTest, ADiskFileLinkedOutsideIsNotThere) {
  link("../outside/SECRET", "disk/SECRET.TXT");
  const RunResult result = install("+SECRET.TXT\n+README.TXT\n");
  // The disk prompt asks for SECRET.TXT as if it were absent; with no further input the installer
  // cancels and exits with 255.
  EXPECT_EQ(result.out, "\n\nA:\\ does not contain SECRET.TXT. \n"
                        "Please change disks and strike any key; or ^C to cancel.\n"
                        "\nNo more input: installation cancelled.\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(sandbox_.tree("c").empty());
  EXPECT_EQ(sandbox_.tree("outside"), outside_);
}

TEST_F(InstallerConfinementTest, ADestinationLinkedOutsideReceivesNothing) {
  sandbox_.write("disk/S/NEW.TXT", "new");
  link("../../outside", "c/QM/S");
  // The KEEP.TXT and SECRET entries name files that exist only in the outside folder. NEW.TXT is
  // refused because C:\QM\S leads there, and the installer then goes on to README.TXT before it
  // reports errors.
  const RunResult into_subfolder = install("+S\\NEW.TXT\n-S\\KEEP.TXT\n-S\\SECRET\n+README.TXT\n");
  EXPECT_EQ(into_subfolder.out,
            "\n\ncopy A:\\S\\NEW.TXT C:\\QM\\S\\NEW.TXT\n"
            "Access denied - C:\\QM\\S\\NEW.TXT\n        0 file(s) copied\n"
            "Error copying file...\n"
            "copy A:\\README.TXT C:\\QM\\README.TXT\n        1 file(s) copied\n"
            "\n\nErrors noted. Installation not complete.\n");
  EXPECT_EQ(into_subfolder.status, 255);
  EXPECT_EQ(sandbox_.tree("outside"), outside_);

  link("../outside", "c/OUT");
  // A typed destination that leads off the drive is refused before any entry is handled.
  const RunResult typed = install("-KEEP.TXT\n+README.TXT\n", "C:\\OUT\n");
  EXPECT_EQ(typed.out, "\n\nInvalid destination. Cannot install there.\n");
  EXPECT_EQ(typed.status, 255);
  EXPECT_EQ(sandbox_.tree("outside"), outside_);
}

}  // namespace

namespace {

// A disk holds DOS programs. A host program or script on it, named as a DOS
// program is, never runs unless the user allows host programs, whether the
// disk is a folder or an image (whose reader marks host programs as
// runnable).
TEST_F(InstallerConfinementTest, HostProgramsOnADiskRunOnlyWhenAllowed) {
  // If the script runs, it appends "ran" to outside/RAN, so whether that file exists shows whether
  // it ran.
  const std::string script = "#!/bin/sh\necho ran >> '" + sandbox_.path("outside/RAN") + "'\n";
  const std::string list = "Quelmara\nC:\\QM\n*DATA.EXE\n";
  sandbox_.write("disk/DATA.EXE", script);
  ASSERT_EQ(chmod(sandbox_.path("disk/DATA.EXE").c_str(), 0755), 0);
  sandbox_.write("disk/INSTALL.LST", list);
  std::string error;
  // The image holds the same two files as the folder, so both kinds of disk are tested against the
  // same list.
  ASSERT_TRUE(make_fat_image(sandbox_, sandbox_.path("disk.img"), {"-f", "1440"}, "",
                             {{"DATA.EXE", script}, {"INSTALL.LST", list}}, &error))
      << error;
  // A fresh temporary folder for the image reader.
  sandbox_.env["TMPDIR"] = sandbox_.folder("tmp");
  for (const std::string& disk : {sandbox_.path("disk"), sandbox_.path("disk.img")}) {
    sandbox_.env["DOS_DRIVE_A"] = disk;
    // The variable is set at the end of the previous iteration, so it is cleared here before the
    // refused run.
    sandbox_.env.erase("DOS_HOST_PROGRAMS");
    const RunResult refused =
        sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, "\n", sandbox_.path("c"));
    EXPECT_EQ(refused.out, "\n\nBad command or file name\nError extracting archive...\n"
                           "\n\nErrors noted. Installation not complete.\n")
        << disk;
    // After the console's prompt, which has no terminal to go to.
    EXPECT_NE(refused.err.find("\rCannot run A:\\DATA.EXE: it is no DOS program; set "
                               "DOS_HOST_PROGRAMS=1 to run host programs from disks\n"),
              std::string::npos)
        << disk << refused.err;
    EXPECT_EQ(refused.status, 255) << disk;
    EXPECT_EQ(sandbox_.tree("outside"), outside_) << disk;

    sandbox_.env["DOS_HOST_PROGRAMS"] = "1";
    const RunResult allowed =
        sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, "\n", sandbox_.path("c"));
    // Allowed, the script runs once per disk; RAN is removed so that the next disk's check reads a
    // single "ran" line again.
    EXPECT_EQ(allowed.status, 1) << disk << allowed.out << allowed.err;
    EXPECT_EQ(sandbox_.read("outside/RAN"), "ran\n") << disk;
    std::filesystem::remove(sandbox_.path("outside/RAN"));
  }
}

}  // namespace
