// Real faults: a full disk, permissions, an interpreter that cannot start or
// is killed, the end of the input, and hostile list files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// The closing text of every run that failed; each failing case checks that standard output ends
// with it and that the status is 255.
const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";

// The fixed seed gives the same bytes for the same size on every run and every call, so results
// repeat, and BIG.DAT and HUGE.DAT get the same content.
std::string random_bytes(size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// The size check comes first, so compare never gets an offset below zero: text "ab" with end "abc"
// returns false.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the real installer as a child process; drives A and C reach it only through the environment
// set here, each mapped to a folder in the sandbox, and COMSPEC names the interpreter it starts.
class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("a");
    sandbox_.folder("c");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("a");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
  }

  // Writes A:\INSTALL.LST: the title line "Q", the destination line C:\QM, then the given entries,
  // each ending in its own newline.
  void list(const std::string& entries) { sandbox_.write("a/INSTALL.LST", "Q\nC:\\QM\n" + entries); }

  void make_archive(const std::string& out, const std::string& member, const std::string& content) {
    sandbox_.write("src/" + member, content);
    const RunResult built = sandbox_.run(TEST_BIN_DIR "/mksfx", {"mksfx", sandbox_.path(out),
                                                                 sandbox_.path("src/" + member)});
    ASSERT_EQ(built.status, 0) << built.err;
  }

  // Runs the installer behind a wrapper program, from A:\ so that its
  // bare name finds A:\INSTALL.LST.
  RunResult install_through(std::vector<std::string> wrapper, const std::string& input = "\n") {
    // The wrapper's full path is the program run, its argv[0] becomes the bare file name, and the
    // installer goes last so the wrapper runs it with the arguments before it.
    const std::string program = wrapper[0];
    wrapper[0] = fs::path(program).filename().string();
    wrapper.push_back(installer_binary());
    return sandbox_.run(program, wrapper, input, sandbox_.path("a"));
  }

  RunResult install(const std::string& input = "\n") {
    // Runs from the C folder with argv[0] A:\INSTALL.EXE, unlike install_through, which runs from
    // A with the installer's host path.
    return sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, input, sandbox_.path("c"));
  }

  Sandbox sandbox_;
};

TEST_F(FaultTest, FullDiskLeavesNoTruncatedFile) {
  // Each 1 MiB file is larger than the 256k tmpfs, so both BIG.DAT and the archive's member fill
  // the disk, while SMALL.TXT, listed after them, still fits.
  sandbox_.write("a/BIG.DAT", random_bytes(1 << 20));
  sandbox_.write("a/SMALL.TXT", "small");
  make_archive("a/DATA.EXE", "HUGE.DAT", random_bytes(1 << 20));
  list("+BIG.DAT\n*DATA.EXE\n+SMALL.TXT\n");
  const RunResult result = install_through(
      {TEST_BIN_DIR "/with_tmpfs", "256k", sandbox_.path("c"), sandbox_.path("listing.txt")});
  // The wrapper exits 77 when it could not mount the tmpfs, and the test is skipped.
  if (result.status == 77) GTEST_SKIP() << "the kernel refused a tmpfs: " << result.err;
  EXPECT_TRUE(contains(result.out,
                       "copy A:\\BIG.DAT C:\\QM\\BIG.DAT\nInsufficient disk space\n"
                       "        0 file(s) copied\nError copying file...\n"))
      << result.out;
  EXPECT_TRUE(contains(result.out, "Insufficient disk space\nError extracting archive...\n"))
      << result.out;
  EXPECT_TRUE(ends_with(result.out, kErrorsNoted));
  EXPECT_EQ(result.status, 255);
  // Only SMALL.TXT, with its 5 bytes, is on the disk: neither failed copy leaves a truncated file,
  // and the entry after the failures still runs.
  EXPECT_EQ(sandbox_.read("listing.txt"), "QM/SMALL.TXT 5\n");
}

TEST_F(FaultTest, UnreadableSourceAndReadOnlyDestination) {
  // Only root can change to user and group 65534 through setpriv.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the installer as another user";
  // Our own copies of the programs, where the unprivileged user reaches them.
  fs::copy_file(installer_binary(), sandbox_.path("a/INSTALL.EXE"));
  fs::copy_file(interpreter_binary(), sandbox_.path("a/COMMAND.COM"));
  sandbox_.env["COMSPEC"] = sandbox_.path("a/COMMAND.COM");
  // The sandbox root must be traversable by the unprivileged user, and c writable by it so that QM
  // can be made.
  fs::permissions(sandbox_.path(""), fs::perms(0755));
  fs::permissions(sandbox_.path("c"), fs::perms(0777));
  sandbox_.write("a/SECRET.DAT", "secret");
  // Owned by root with mode 0600, so the unprivileged user cannot read it.
  fs::permissions(sandbox_.path("a/SECRET.DAT"), fs::perms(0600));
  sandbox_.write("a/OPEN.TXT", "open");
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups", sandbox_.path("a/INSTALL.EXE")};
  const auto run_as_nobody = [&] {
    return sandbox_.run(as_nobody[0], {"setpriv", as_nobody[1], as_nobody[2], as_nobody[3],
                                       as_nobody[4]}, "\n", sandbox_.path("a"));
  };

  list("+SECRET.DAT\n+OPEN.TXT\n");
  const RunResult unreadable = run_as_nobody();
  EXPECT_TRUE(contains(unreadable.out,
                       "copy A:\\SECRET.DAT C:\\QM\\SECRET.DAT\nAccess denied - A:\\SECRET.DAT\n"
                       "        0 file(s) copied\nError copying file...\n"))
      << unreadable.out << unreadable.err;
  EXPECT_TRUE(ends_with(unreadable.out, kErrorsNoted));
  EXPECT_EQ(unreadable.status, 255);
  // The failure on SECRET.DAT does not stop the next entry: OPEN.TXT is still copied.
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"OPEN.TXT", "open"}}));

  fs::remove_all(sandbox_.path("c/QM"));
  sandbox_.write("c/QM/OLD.TXT", "old");
  // With QM at 0555 the unprivileged user can neither make nor remove a file there, so OPEN.TXT is
  // refused and OLD.TXT stays despite its "-" entry.
  fs::permissions(sandbox_.path("c/QM"), fs::perms(0555));
  list("+OPEN.TXT\n-OLD.TXT\n");
  const RunResult read_only = run_as_nobody();
  EXPECT_TRUE(contains(read_only.out, "Access denied - C:\\QM\\OPEN.TXT\n        0 file(s) copied\n"
                                      "Error copying file...\n"))
      << read_only.out;
  EXPECT_EQ(read_only.status, 255);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"OLD.TXT", "old"}}));
}

TEST_F(FaultTest, InterpreterThatCannotStart) {
  sandbox_.write("a/README.TXT", "read me");
  sandbox_.write("NOEXEC.COM", "not a program");
  list("+README.TXT\n");
  // A file without execute permission and a folder both fail to start with Permission denied.
  for (const std::string& interpreter : {sandbox_.path("NOEXEC.COM"), sandbox_.path("a")}) {
    sandbox_.env["COMSPEC"] = interpreter;
    const RunResult result = install();
    // No "file(s) copied" line appears, since the interpreter never ran the copy.
    EXPECT_EQ(result.out,
              "\n\ncopy A:\\README.TXT C:\\QM\\README.TXT\nError copying file...\n" +
                  std::string(kErrorsNoted))
        << interpreter;
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(contains(result.err, "Cannot start " + interpreter + ": Permission denied\n"))
        << result.err;
  }
}

TEST_F(FaultTest, InterpreterOrArchiveKilledMidWay) {
  // A file size limit makes the kernel kill the writer with SIGXFSZ once it
  // has written 64 KiB.
  const std::vector<std::string> limited = {"/usr/bin/prlimit", "--fsize=65536"};
  sandbox_.write("a/BIG.DAT", random_bytes(1 << 20));
  // The killed copy must leave the earlier file as it was.
  sandbox_.write("c/QM/BIG.DAT", "old version");
  list("+BIG.DAT\n");
  const RunResult copy = install_through(limited);
  EXPECT_EQ(copy.out, "\n\ncopy A:\\BIG.DAT C:\\QM\\BIG.DAT\nError copying file...\n" +
                          std::string(kErrorsNoted));
  EXPECT_EQ(copy.status, 255);
  EXPECT_EQ(sandbox_.tree("c/QM"),
            (std::map<std::string, std::string>{{"BIG.DAT", "old version"}}));

  make_archive("a/DATA.EXE", "HUGE.DAT", random_bytes(1 << 20));
  list("*DATA.EXE\n");
  const RunResult archive = install_through(limited);
  EXPECT_EQ(archive.out, "\n\nError extracting archive...\n" + std::string(kErrorsNoted));
  EXPECT_EQ(archive.status, 255);
  // The killed extraction leaves no part of its member behind.
  EXPECT_FALSE(sandbox_.exists("c/QM/HUGE.DAT"));
}

TEST_F(FaultTest, EndOfInputAtEachPromptEndsQuickly) {
  sandbox_.write("a/README.TXT", "read me");
  // closed chooses standard input closed over an empty one; DISK2.TXT is not on A, so that entry
  // reaches the disk prompt, and the expected status differs by prompt.
  const struct {
    const char* what;
    bool closed;
    const char* entries;
    int status;
  } cases[] = {
      {"empty input at the destination prompt", false, "+README.TXT\n", 1},
      {"closed input at the destination prompt", true, "+README.TXT\n", 1},
      {"empty input at the disk prompt", false, "+DISK2.TXT\n", 255},
      {"closed input at the disk prompt", true, "+DISK2.TXT\n", 255},
  };
  for (const auto& c : cases) {
    list(c.entries);
    sandbox_.stdin_closed = c.closed;
    const RunResult result = install("");
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.out;
    // End of input must end the prompt at once, not loop or wait on it.
    EXPECT_LT(result.seconds, 1.0) << c.what;
  }
}

// Names beginning with ".run" are left out; rfind at position 0 tests a prefix.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".run", 0) != 0) names.insert(name);
  }
  return names;
}

TEST_F(FaultTest, HostileListFiles) {
  const std::string line64k(64 * 1024, 'X');
  const std::string blanks64k(64 * 1024, ' ');
  // Each file holds its own name as content, so a wrong file copied would show in the tree.
  const char* const files[] = {"A.TXT", "\xe9T\xe9.TXT", "SUB/A.TXT", "A&B|C.TXT", "$(X).TXT",
                               "`X`;Y"};
  for (const char* file : files) sandbox_.write(std::string("a/") + file, file);
  const std::string copied = "        1 file(s) copied\n";
  // out need only appear somewhere in standard output, not be all of it.
  const struct {
    const char* what;
    std::string list;
    int status;
    std::string out;  // a part of standard output
  } cases[] = {
      {"NUL in an entry", std::string("Q\nC:\\QM\n+A\0.TXT\n", 15), 255,
       "Control character in an entry in file: A:\\INSTALL.LST\n"},
      {"NUL in the title", std::string("Q\0Q\nC:\\QM\n+A.TXT\n", 17), 1, copied},
      {"NUL in the destination", std::string("Q\nC:\\Q\0M\n", 9), 255,
       "Invalid destination. Cannot install there.\n"},
      {"64 KiB title", line64k + "\nC:\\QM\n+A.TXT\n", 1, copied},
      {"64 KiB destination", "Q\n" + line64k + "\n", 255, "longer than 142 characters"},
      {"64 KiB entry", "Q\nC:\\QM\n+" + line64k + "\n", 255, "longer than 12 characters"},
      {"64 KiB of blanks before an entry", "Q\nC:\\QM\n" + blanks64k + "+A.TXT\n", 1,
       "copy A:\\A.TXT C:\\QM\\A.TXT\n" + copied},
      {"non-ASCII name", "Q\nC:\\QM\n+\xe9T\xe9.TXT\n", 1,
       "copy A:\\\xe9T\xe9.TXT C:\\QM\\\xe9T\xe9.TXT\n" + copied},
      {"CR without LF", "Q\nC:\\QM\n+A.TXT\rB.TXT\n", 1, "copy A:\\A.TXT C:\\QM\\A.TXT\n"},
      {"bare *", "Q\nC:\\QM\n*\n", 255, "Entry * without a file name"},
      {"bare -", "Q\nC:\\QM\n-\n", 255, "Entry - without a file name"},
      {"climbing name", "Q\nC:\\QM\n+..\\..\\A.TXT\n", 255,
       "Entry +..\\..\\A.TXT leads outside its directory in file: A:\\INSTALL.LST\n"},
      {"subdirectory name", "Q\nC:\\QM\n+SUB\\A.TXT\n", 255,
       "File creation error - C:\\QM\\SUB\\A.TXT\n"},
      {"drive in a name", "Q\nC:\\QM\n+C:A.TXT\n", 255,
       "Entry +C:A.TXT leads outside its directory in file: A:\\INSTALL.LST\n"},
      {"shell metacharacters", "Q\nC:\\QM\n+A&B|C.TXT\n+$(X).TXT\n+`X`;Y\n", 1,
       "copy A:\\`X`;Y C:\\QM\\`X`;Y\n" + copied},
      {"redirection", "Q\nC:\\QM\n+A.TXT>X\n", 255, "A:\\ does not contain A.TXT>X. \n"},
  };
  // Snapshots taken before any case, so that after all of them none of the names with shell
  // metacharacters or redirection has made a file on A or beside the sandbox's folders.
  const std::set<std::string> top_before = names_in(sandbox_.path(""));
  const auto disk_before = sandbox_.tree("a");
  for (const auto& c : cases) {
    sandbox_.write("a/INSTALL.LST", c.list);
    const RunResult result = install("\n");
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.out;
    EXPECT_TRUE(contains(result.out, c.out)) << c.what << "\n" << result.out;
    EXPECT_LT(result.seconds, 5.0) << c.what;
  }
  // INSTALL.LST is rewritten by each case, so it is left out of the comparison.
  auto disk_after = sandbox_.tree("a");
  disk_after.erase("INSTALL.LST");
  EXPECT_EQ(disk_after, disk_before);
  EXPECT_EQ(names_in(sandbox_.path("")), top_before);
  // Whatever lands on C is A.TXT at its root or below QM; no name climbs or redirects elsewhere.
  for (const auto& [name, content] : sandbox_.tree("c")) {
    EXPECT_TRUE(name == "A.TXT" || name.rfind("QM/", 0) == 0) << name;
  }
  // X would come from a redirection or command substitution in an entry.
  EXPECT_FALSE(sandbox_.exists("c/QM/X"));
  EXPECT_FALSE(sandbox_.exists("c/X"));
}

}  // namespace
