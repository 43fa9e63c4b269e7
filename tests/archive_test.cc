#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "archive/sfx.h"
#include "archive/sfx_command.h"
#include "tests/harness.h"
#include "tests/sfx_lines.h"
#include "tests/zip_bytes.h"

namespace {

namespace fs = std::filesystem;

const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";
constexpr time_t kMemberTime = 1000000000;

struct Member {
  std::string name;
  // 'f' file (content), 'd' folder, 's' symbolic link (target), 'c'
  // character device, 'p' FIFO
  char type;
  std::string content;
  int perm = 0644;
};

// Writes `content` over the file at `path`, which keeps its inode and bits.
void replace_file(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

// Writes a self-extracting program of ours (our DOS stub, then a ZIP) with
// exactly these members, however hostile; the builder itself only ever
// writes DOS names of plain files and folders.
void write_archive(const std::string& out, const std::vector<Member>& members) {
  std::string error;
  const bool ok = write_self_extractor(TEST_STUB_DIR "/SFXSTUB.EXE", out, [&](struct archive* writer) {
    for (const Member& member : members) {
      struct archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, member.name.c_str());
      archive_entry_set_perm(entry, static_cast<mode_t>(member.perm));
      archive_entry_set_mtime(entry, kMemberTime, 0);
      if (member.type == 's') {
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.content.c_str());
      } else if (member.type == 'd') {
        archive_entry_set_filetype(entry, AE_IFDIR);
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
  std::string program = read_file(out);
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].type == 'c') program = with_zip_member_type(program, i, S_IFCHR);
    if (members[i].type == 'p') program = with_zip_member_type(program, i, S_IFIFO);
  }
  replace_file(out, program);
}

std::string random_bytes(size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Every entry below `folder`, of any kind (hidden ones, links, devices), by
// its relative path.
std::set<std::string> entries_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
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

  // Runs the program A:\NAME into C:\QM with command.com, which extracts it
  // natively, behind the wrapper command `wrapper` when one is given.
  RunResult extract(const std::string& name, std::vector<std::string> wrapper = {}) {
    wrapper.push_back(interpreter_binary());
    std::vector<std::string> arguments = wrapper;
    arguments[0] = fs::path(wrapper[0]).filename().string();
    arguments.push_back("/c");
    arguments.push_back("A:\\" + name + " /eC:\\QM");
    return sandbox_.run(wrapper[0], arguments, "", sandbox_.path("c"));
  }

  // Starts A:\DATA.EXE into C:\QM with command.com without waiting, with
  // every signal's default action, in the sandbox (where a core dump would
  // go).
  bool spawn_extraction(pid_t* child) {
    return spawn(interpreter_binary(), {"command.com", "/c", "A:\\DATA.EXE /eC:\\QM"}, child);
  }

  // Starts `program` with `arguments` (argument zero first) without
  // waiting, as spawn_extraction does, with its standard output into the
  // file `output` when one is named.
  bool spawn(const std::string& program, std::vector<std::string> arguments, pid_t* child,
             const char* output = nullptr) {
    std::vector<std::string> env = test_environment(sandbox_.env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, sandbox_.path("").c_str());
    if (output != nullptr) posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(child, program.c_str(), &actions, &attributes,
                                  exec_vector(arguments).data(), exec_vector(env).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0;
  }

  Sandbox sandbox_;
};

TEST(Crc32, GivesTheStandardCheckValue) {
  EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(crc32_update(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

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

// Whatever the letter case of a member's names, it replaces the file or
// fills the folder already there, under the existing spelling, as COPY
// does; the message keeps the member's own name.
TEST_F(ArchiveTest, MembersReplaceFilesWhateverTheirLetterCase) {
  sandbox_.write("c/QM/help.txt", "old help");
  sandbox_.write("c/QM/Sub/Maps.Dat", "old maps");
  write_archive(sandbox_.path("a/DATA.EXE"),
                {{"HELP.TXT", 'f', "new help"}, {"SUB/", 'd', ""}, {"SUB/MAPS.DAT", 'f', "new maps"},
                 {"sub/NEW/READ.ME", 'f', "read me"}});
  const RunResult result = extract("DATA.EXE");
  EXPECT_EQ(result.out,
            "  Extracting C:\\QM\\HELP.TXT\n  Extracting C:\\QM\\SUB\\MAPS.DAT\n"
            "  Extracting C:\\QM\\sub\\NEW\\READ.ME\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{
                                       {"help.txt", "new help"},
                                       {"Sub/Maps.Dat", "new maps"},
                                       {"Sub/NEW/READ.ME", "read me"}}));
}

// What earlier members made is matched as what was there before: a later
// member replaces a file or fills a folder that an earlier one made in
// another letter case, also through a link to the same folder. Among
// several spellings already there, the exact one counts, else the first in
// byte order.
TEST_F(ArchiveTest, MembersMatchWhatEarlierMembersMade) {
  sandbox_.write("c/QM/Read.me", "older, first in byte order");
  sandbox_.write("c/QM/read.ME", "older, second");
  sandbox_.write("c/QM/Case.txt", "older, first in byte order");
  sandbox_.write("c/QM/CASE.TXT", "older, exact");
  sandbox_.folder("c/QM/Sub");
  fs::create_symlink("Sub", sandbox_.path("c/QM/ALIAS"));
  write_archive(sandbox_.path("a/DATA.EXE"),
                {{"README.TXT", 'f', "first"},
                 {"readme.txt", 'f', "second"},
                 {"NEW/A.TXT", 'f', "a"},
                 {"new/B.TXT", 'f', "b"},
                 {"Docs/", 'd', ""},
                 {"DOCS/C.TXT", 'f', "c"},
                 {"SUB/FILE.TXT", 'f', "one"},
                 {"alias/file.txt", 'f', "two"},
                 {"READ.ME", 'f', "read me"},
                 {"CASE.TXT", 'f', "exact"}});
  const RunResult result = extract("DATA.EXE");
  EXPECT_EQ(result.out,
            "  Extracting C:\\QM\\README.TXT\n  Extracting C:\\QM\\readme.txt\n"
            "  Extracting C:\\QM\\NEW\\A.TXT\n  Extracting C:\\QM\\new\\B.TXT\n"
            "  Extracting C:\\QM\\DOCS\\C.TXT\n  Extracting C:\\QM\\SUB\\FILE.TXT\n"
            "  Extracting C:\\QM\\alias\\file.txt\n  Extracting C:\\QM\\READ.ME\n"
            "  Extracting C:\\QM\\CASE.TXT\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{
                                       {"README.TXT", "second"},
                                       {"NEW/A.TXT", "a"},
                                       {"NEW/B.TXT", "b"},
                                       {"Docs/C.TXT", "c"},
                                       {"Sub/FILE.TXT", "two"},
                                       {"Read.me", "read me"},
                                       {"read.ME", "older, second"},
                                       {"Case.txt", "older, first in byte order"},
                                       {"CASE.TXT", "exact"}}));
}

// A file is not put in place of a folder, nor a folder made in place of a
// file, whether it was there before or an earlier member made it, in any
// letter case: the member fails, what was there stays, and nothing of the
// archive is left.
TEST_F(ArchiveTest, AFileAndAFolderDoNotTakeEachOthersPlace) {
  const struct {
    std::vector<Member> members;
    std::string message;
    std::map<std::string, std::string> left;  // the files below C:\QM afterwards
  } cases[] = {
      {{{"folder", 'f', "a file"}}, "Cannot extract folder: Is a directory",
       {{"Folder/IN.TXT", "in"}}},
      {{{"DOC/", 'd', ""}, {"doc", 'f', "a file"}}, "Cannot extract doc: Is a directory",
       {{"Folder/IN.TXT", "in"}}},
      {{{"FILE.TXT", 'f', "a file"}, {"file.txt/IN.TXT", 'f', "in"}},
       "Cannot extract file.txt/IN.TXT: Not a directory", {{"Folder/IN.TXT", "in"}}},
      {{{"FOLDER/IN.TXT/X", 'f', "x"}}, "Cannot extract FOLDER/IN.TXT/X: Not a directory",
       {{"Folder/IN.TXT", "in"}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(sandbox_.path("c/QM"));
    sandbox_.write("c/QM/Folder/IN.TXT", "in");
    write_archive(sandbox_.path("a/DATA.EXE"), c.members);
    const RunResult result = extract("DATA.EXE");
    EXPECT_NE(result.status, 0) << c.message;
    EXPECT_NE(result.out.find(c.message + "\n"), std::string::npos) << result.out;
    EXPECT_EQ(sandbox_.tree("c/QM"), c.left) << c.message;
    // A folder that an earlier member made goes with the failed extraction.
    EXPECT_FALSE(sandbox_.exists("c/QM/DOC")) << c.message;
  }
}

// As COPY: the permission bits without set-id or sticky bits, under the
// umask, always writable by the owner; and the member's time.
TEST_F(ArchiveTest, InstalledFilesKeepTheirBitsUnderTheUmask) {
  const struct {
    int perm;
    mode_t umask;
    mode_t installed;
  } cases[] = {
      {06777, 022, 0755}, {01777, 077, 0700}, {0444, 022, 0644}, {0400, 0, 0600}, {0666, 0, 0666},
  };
  for (const auto& c : cases) {
    sandbox_.write("c/QM/FILE.TXT", "older");
    chmod(sandbox_.path("c/QM/FILE.TXT").c_str(), 0600);
    write_archive(sandbox_.path("a/DATA.EXE"), {{"FILE.TXT", 'f', "file", c.perm}});
    const mode_t old_umask = umask(c.umask);
    const RunResult result = extract("DATA.EXE");
    umask(old_umask);
    EXPECT_EQ(result.status, 0) << result.out;
    struct stat info;
    ASSERT_EQ(stat(sandbox_.path("c/QM/FILE.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.installed) << std::oct << c.perm << " " << c.umask;
    EXPECT_EQ(info.st_mtime, kMemberTime);
    EXPECT_EQ(sandbox_.read("c/QM/FILE.TXT"), "file");
  }
}

// Refused members write nothing at all, neither before nor after them:
// every header is checked before the first member is written.
TEST_F(ArchiveTest, HostileMembersWriteNothingOutsideTheTarget) {
  sandbox_.write("SECRET", "secret");
  sandbox_.write("c/QM/OLD.TXT", "old");
  const Member good = {"GOOD.TXT", 'f', "good"};
  const Member old = {"OLD.TXT", 'f', "replaced"};
  const struct {
    std::vector<Member> members;
    std::string refused;  // the member the message names
  } cases[] = {
      {{{sandbox_.path("ABS.TXT"), 'f', "absolute"}}, sandbox_.path("ABS.TXT")},
      // The archive library reads a ZIP's backslashes as slashes.
      {{{"\\ABS.TXT", 'f', "absolute"}}, "/ABS.TXT"},
      {{{"C:ABS.TXT", 'f', "drive"}}, "C:ABS.TXT"},
      {{good, {"../UP.TXT", 'f', "up"}}, "../UP.TXT"},
      {{good, {"SUB/../../UP.TXT", 'f', "up"}}, "SUB/../../UP.TXT"},
      {{good, {"SUB\\..\\..\\UP.TXT", 'f', "up"}}, "SUB/../../UP.TXT"},
      {{good, {".", 'f', "the target itself"}}, "."},
      {{{"LINK", 's', "../.."}, {"LINK/UP.TXT", 'f', "up"}}, "LINK"},
      {{{"LINK", 's', "/etc"}}, "LINK"},
      {{good, {"SUB/LINK", 's', "../../SECRET"}}, "SUB/LINK"},
      {{{"./LINK", 's', "../SECRET"}}, "./LINK"},
      {{{"SUB/./LINK", 's', "../.././SECRET"}}, "SUB/./LINK"},
      {{{"a", 's', "."}, {"b", 's', "a/.."}, {"c", 's', "b/.."}, {"c/UP.TXT", 'f', "up"}}, "a"},
      {{old, {"INSIDE", 's', "OLD.TXT"}}, "INSIDE"},
      {{good, {"NULL", 'c', ""}}, "NULL"},
      {{good, old, {"PIPE", 'p', ""}}, "PIPE"},
  };
  for (const auto& c : cases) {
    write_archive(sandbox_.path("a/EVIL.EXE"), c.members);
    const RunResult result = extract("EVIL.EXE");
    EXPECT_NE(result.status, 0) << c.refused;
    EXPECT_EQ(result.out.rfind("Refused " + c.refused + ": ", 0), 0u) << result.out;
    EXPECT_EQ(entries_in(sandbox_.path("c")), (std::set<std::string>{"QM", "QM/OLD.TXT"}))
        << c.refused;
    EXPECT_EQ(sandbox_.read("c/QM/OLD.TXT"), "old") << c.refused;
  }
  EXPECT_EQ(sandbox_.read("SECRET"), "secret");
  EXPECT_FALSE(sandbox_.exists("ABS.TXT"));
  EXPECT_FALSE(sandbox_.exists("UP.TXT"));
}

// Host links in the target are followed while they stay inside the drive;
// a member that would leave the drive through one is refused before any
// member is written.
TEST_F(ArchiveTest, MembersFollowHostLinksOnlyInsideTheDrive) {
  sandbox_.write("outside/KEEP.TXT", "keep");
  sandbox_.folder("c/DOCS");
  fs::create_symlink("../../outside", sandbox_.path("c/QM/OUT"));
  fs::create_symlink("../DOCS", sandbox_.path("c/QM/DOCS"));
  write_archive(sandbox_.path("a/DATA.EXE"),
                {{"GOOD.TXT", 'f', "good"}, {"OUT/KEEP.TXT", 'f', "replaced"}});
  const RunResult refused = extract("DATA.EXE");
  EXPECT_EQ(refused.out, "Refused OUT/KEEP.TXT: it leads outside C:\\QM\n");
  EXPECT_NE(refused.status, 0);
  EXPECT_FALSE(sandbox_.exists("c/QM/GOOD.TXT"));
  EXPECT_EQ(sandbox_.tree("outside"), (std::map<std::string, std::string>{{"KEEP.TXT", "keep"}}));

  write_archive(sandbox_.path("a/DATA.EXE"), {{"DOCS/READ.ME", 'f', "read me"}});
  const RunResult inside = extract("DATA.EXE");
  EXPECT_EQ(inside.out, "  Extracting C:\\QM\\DOCS\\READ.ME\n");
  EXPECT_EQ(inside.status, 0);
  EXPECT_EQ(sandbox_.read("c/DOCS/READ.ME"), "read me");
}

// The program with 40 bytes from `offset` on spoiled.
std::string spoiled_at(std::string program, uint64_t offset) {
  for (uint64_t i = offset; i < offset + 40; ++i) program[i] = static_cast<char>(program[i] ^ 0x5a);
  return program;
}

// The program with the CRC-32 of its `index`th member's central header
// spoiled.
std::string with_central_crc_spoiled(std::string program, size_t index) {
  program[zip_central_headers(program)[index] + 16] ^= 0x01;
  return program;
}

// A damaged archive is found by the members' checksums before anything is
// put in place: the older file stays, and no new file appears.
TEST_F(ArchiveTest, DamagedArchiveWritesNothing) {
  sandbox_.write("c/QM/MAPS.DAT", "older maps");
  // Random bytes do not deflate: they lie in the ZIP as they are, so
  // nothing but the checksum notices a change in them.
  write_archive(sandbox_.path("a/DATA.EXE"),
                {{"HELP.TXT", 'f', "help"}, {"MAPS.DAT", 'f', random_bytes(200000)}});
  const std::string program = sandbox_.read("a/DATA.EXE");
  const uint64_t begin = fs::file_size(TEST_STUB_DIR "/SFXSTUB.EXE");
  const uint64_t length = zip_central_headers(program)[0] - begin;

  const struct {
    const char* what;
    std::string program;
    std::string message;
  } cases[] = {
      {"10%", spoiled_at(program, begin + length / 10), "ZIP bad CRC"},
      {"40%", spoiled_at(program, begin + length * 4 / 10), "ZIP bad CRC"},
      {"90%", spoiled_at(program, begin + length * 9 / 10), "ZIP bad CRC"},
      {"end of the data", spoiled_at(program, begin + length - 60), "ZIP bad CRC"},
      {"the first member's checksum", with_central_crc_spoiled(program, 0), "ZIP bad CRC"},
  };
  for (const auto& c : cases) {
    replace_file(sandbox_.path("a/DATA.EXE"), c.program);
    const RunResult result = extract("DATA.EXE");
    EXPECT_NE(result.status, 0) << c.what;
    EXPECT_EQ(result.out.rfind("Damaged archive A:\\DATA.EXE: " + c.message, 0), 0u)
        << c.what << ": " << result.out;
    EXPECT_EQ(entries_in(sandbox_.path("c/QM")), std::set<std::string>{"MAPS.DAT"}) << c.what;
    EXPECT_TRUE(sandbox_.read("c/QM/MAPS.DAT") == "older maps") << c.what;

    sandbox_.write("a/INSTALL.LST", "Q\nC:\\QM\n*DATA.EXE\n");
    const RunResult install =
        sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, "\n", sandbox_.path("c"));
    EXPECT_NE(install.out.find("Error extracting archive...\n" + std::string(kErrorsNoted)),
              std::string::npos)
        << install.out;
    EXPECT_EQ(install.status, 255);
    EXPECT_TRUE(sandbox_.read("c/QM/MAPS.DAT") == "older maps") << c.what;
  }
}

// A full disk while a member replaces an older file: the older file stays
// whole and no temporary file is left (the listing shows every file).
TEST_F(ArchiveTest, FullDiskKeepsTheOlderFileWhole) {
  sandbox_.write("a/HUGE.DAT", "old version");
  write_archive(sandbox_.path("a/DATA.EXE"), {{"HUGE.DAT", 'f', random_bytes(1 << 20)}});
  sandbox_.write("a/INSTALL.LST", "Q\nC:\\QM\n+HUGE.DAT\n*DATA.EXE\n");
  const RunResult result =
      sandbox_.run(TEST_BIN_DIR "/with_tmpfs",
                   {"with_tmpfs", "256k", sandbox_.path("c"), sandbox_.path("listing.txt"),
                    installer_binary()},
                   "\n", sandbox_.path("a"));
  if (result.status == 77) GTEST_SKIP() << "the kernel refused a tmpfs: " << result.err;
  EXPECT_NE(result.out.find("Insufficient disk space\nError extracting archive...\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(sandbox_.read("listing.txt"), "QM/HUGE.DAT 11\n");
}

// A signal while a member replaces an older file: the program ends by that
// signal, the older file stays as it was, and no temporary file is left.
TEST_F(ArchiveTest, SignalMidMemberKeepsTheOlderFile) {
  sandbox_.write("c/QM/HUGE.DAT", "old version");
  write_archive(sandbox_.path("a/DATA.EXE"), {{"HUGE.DAT", 'f', std::string(size_t{96} << 20, 'z')}});

  // The kernel sends SIGXFSZ once the member's file passes 64 KiB.
  const RunResult limited = extract("DATA.EXE", {"/usr/bin/prlimit", "--fsize=65536"});
  EXPECT_EQ(limited.status, 128 + SIGXFSZ) << limited.out << limited.err;
  EXPECT_EQ(entries_in(sandbox_.path("c/QM")), std::set<std::string>{"HUGE.DAT"});
  EXPECT_TRUE(sandbox_.read("c/QM/HUGE.DAT") == "old version");

  // The others are sent once the temporary file appears.
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, sandbox_.path("c/QM").c_str(), IN_CREATE), 0);
    pid_t child;
    ASSERT_TRUE(spawn_extraction(&child));
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    pollfd ready = {watch, POLLIN, 0};
    const bool created = poll(&ready, 1, 20000) == 1 && read(watch, event, sizeof event) > 0;
    kill(child, created ? signal_number : SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(watch);
    ASSERT_TRUE(created) << strsignal(signal_number);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << strsignal(signal_number) << ": status " << status;
    EXPECT_EQ(entries_in(sandbox_.path("c/QM")), std::set<std::string>{"HUGE.DAT"})
        << strsignal(signal_number);
    EXPECT_TRUE(sandbox_.read("c/QM/HUGE.DAT") == "old version") << strsignal(signal_number);
  }
}

// A signal while the second member is written, the first one complete in
// its temporary file and waiting to be renamed: neither file is put in
// place, the older one stays, and neither temporary file is left.
TEST_F(ArchiveTest, SignalAfterAMemberWaitsKeepsEveryOlderFile) {
  sandbox_.write("c/QM/SMALL.TXT", "old small");
  sandbox_.write("c/QM/HUGE.DAT", "old version");
  write_archive(sandbox_.path("a/DATA.EXE"),
                {{"SMALL.TXT", 'f', "new small"},
                 {"SUB/HUGE.DAT", 'f', std::string(size_t{96} << 20, 'z')}});
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, sandbox_.path("c/QM").c_str(), IN_CREATE), 0);
  pid_t child;
  ASSERT_TRUE(spawn_extraction(&child));
  // The first temporary file, then the folder SUB, in which the second is made.
  int created = 0;
  alignas(inotify_event) char events[4096];
  pollfd ready = {watch, POLLIN, 0};
  while (created < 2 && poll(&ready, 1, 20000) == 1) {
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      ++created;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // Wait until the folder holds the second member's temporary file.
  for (int i = 0; i < 2000 && created >= 2; ++i) {
    std::error_code error;
    if (!fs::is_empty(sandbox_.path("c/QM/SUB"), error) && !error) break;
    usleep(1000);
  }
  kill(child, created >= 2 ? SIGTERM : SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(watch);
  ASSERT_GE(created, 2);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(sandbox_.read("c/QM/SMALL.TXT"), "old small");
  EXPECT_TRUE(sandbox_.read("c/QM/HUGE.DAT") == "old version");
  // The folder made for the second member may stay, empty: the break
  // handling removes files.
  std::set<std::string> left = entries_in(sandbox_.path("c/QM"));
  left.erase("SUB");
  EXPECT_EQ(left, (std::set<std::string>{"HUGE.DAT", "SMALL.TXT"}));
}

// An archive program run with /l, /t or /? through command.com, which runs
// our archive programs itself, answers as the DOS stub does, and writes
// nothing anywhere.
class ArchiveSwitchesTest : public ArchiveTest {
 protected:
  // Runs A:\DATA.EXE with `arguments` from C:\ and checks that it writes
  // `out`, ends with `status`, and leaves both drives as they were.
  void expect_run(const std::string& arguments, const std::string& out, int status) {
    const std::set<std::string> a = entries_in(sandbox_.path("a"));
    const std::set<std::string> c = entries_in(sandbox_.path("c"));
    const RunResult result = command("A:\\DATA.EXE " + arguments);
    EXPECT_EQ(result.out, out) << arguments;
    EXPECT_EQ(result.status, status) << arguments << ": " << result.err;
    EXPECT_EQ(entries_in(sandbox_.path("a")), a) << arguments;
    EXPECT_EQ(entries_in(sandbox_.path("c")), c) << arguments;
  }
};

TEST_F(ArchiveSwitchesTest, ListTestAndHelpWriteNothing) {
  // "123456789" has the CRC-32 of the standard check value.
  const std::vector<Member> members = {{"DOCS/", 'd', ""},
                                       {"DOCS/READ.ME", 'f', "read me"},
                                       {"CHECK.TXT", 'f', "123456789"},
                                       {"EMPTY.TXT", 'f', ""}};
  const std::string listing = "     <DIR>            DOCS\\\n"
                              + file_member_line("read me", "DOCS/READ.ME") +
                              "         9  CBF43926  CHECK.TXT\n"
                              "         0  00000000  EMPTY.TXT\n";
  write_archive(sandbox_.path("a/DATA.EXE"), members);
  const std::string program = sandbox_.read("a/DATA.EXE");
  const std::string damaged = "Damaged archive A:\\DATA.EXE: ";

  const struct {
    std::string what;
    std::vector<Member> members;  // the program's, when not the one above
    std::string program;          // or its bytes
    std::string arguments;
    std::string out;
    int status;
  } cases[] = {
      {"a list", {}, "", "/l", listing, 0},
      {"a list, the switch in capitals", {}, "", "/L", listing, 0},
      {"a test", {}, "", "/t", listing + "The archive is intact.\n", 0},
      {"the help", {}, "", "/?", "Usage: A:\\DATA.EXE" + std::string(kSfxHelp) + "\n", 0},
      {"the help beside another argument", {}, "", "/x /?",
       "Usage: A:\\DATA.EXE" + std::string(kSfxHelp) + "\n", 0},
      {"a list beside a target", {}, "", "/l /eC:\\QM", "Invalid parameter - /l\n", 1},
      {"a test of a damaged archive", {}, with_central_crc_spoiled(program, 2), "/t",
       damaged + "ZIP bad CRC: 0xcbf43926 should be 0xcbf43927\n", 1},
      {"a test of an archive that climbs out", {{"GOOD.TXT", 'f', "good"}, {"../UP.TXT", 'f', "up"}},
       "", "/t", "Refused ../UP.TXT: it leads outside C:\\\n", 1},
      {"a list of an archive that climbs out: lists it",
       {{"../UP.TXT", 'f', "up"}}, "", "/l", file_member_line("up", "../UP.TXT"), 0},
      {"a test of an archive with a link", {{"LINK", 's', "/etc"}}, "", "/t",
       "Refused LINK: it is not a file or folder\n", 1},
      {"a test of an archive with a FIFO", {{"GOOD.TXT", 'f', "good"}, {"PIPE", 'p', ""}}, "", "/t",
       "Refused PIPE: it is not a file or folder\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.members.empty()) {
      write_archive(sandbox_.path("a/DATA.EXE"), c.members);
    } else {
      sandbox_.write("a/DATA.EXE", c.program.empty() ? program : c.program);
    }
    expect_run(c.arguments, c.out, c.status);
  }
}

// An archive whose second member's data is damaged: the test says so and
// nothing else, as the DOS stub's does, since it checks every member
// before it lists any; the list stops there. Neither says the archive is
// intact.
TEST_F(ArchiveSwitchesTest, DamagedArchiveFailsTheTest) {
  write_archive(sandbox_.path("a/DATA.EXE"),
                {{"FIRST.TXT", 'f', "first"}, {"HUGE.DAT", 'f', random_bytes(200000)}});
  const std::string program = sandbox_.read("a/DATA.EXE");
  sandbox_.write("a/DATA.EXE", spoiled_at(program, zip_central_headers(program)[0] - 100000));
  for (const std::string arguments : {"/t", "/l"}) {
    const RunResult result = command("A:\\DATA.EXE " + arguments);
    EXPECT_EQ(result.status, 1) << arguments;
    const size_t last = result.out.rfind('\n', result.out.size() - 2);
    const std::string last_line = result.out.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(last_line.rfind("Damaged archive A:\\DATA.EXE: ", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find("intact"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("FIRST.TXT") != std::string::npos, arguments == "/l") << result.out;
  }
  EXPECT_EQ(entries_in(sandbox_.path("c")), std::set<std::string>{"QM"});
}

// A list, test or help written to a full disk is no success; into a file
// that takes it, it is.
TEST_F(ArchiveSwitchesTest, OutputThatCannotBeWrittenFails) {
  write_archive(sandbox_.path("a/DATA.EXE"), {{"HELP.TXT", 'f', "help"}});
  for (const std::string switch_name : {"/l", "/t", "/?"}) {
    for (const char* output : {"/dev/null", "/dev/full"}) {
      pid_t child;
      ASSERT_TRUE(spawn(interpreter_binary(), {"command.com", "/c", "A:\\DATA.EXE " + switch_name},
                        &child, output));
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      const int expected = std::string(output) == "/dev/full" ? 1 : 0;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected) << switch_name << " > " << output;
    }
  }
}

TEST(SampleProduct, InstallsUnattendedFromTwoDisks) {
  Sandbox sandbox;
  sandbox.write("c/QM/QMOLD.CFG", "settings of an earlier version");
  sandbox.env["DOS_DRIVE_A"] = TEST_DISKS_DIR "/disk1:" TEST_DISKS_DIR "/disk2";
  sandbox.env["DOS_DRIVE_C"] = sandbox.path("c");
  sandbox.env["COMSPEC"] = interpreter_binary();
  const RunResult result =
      sandbox.run(installer_binary(), {"A:\\INSTALL.EXE"}, "\nx", sandbox.path("c"));
  EXPECT_EQ(result.status, 1) << result.out;
  const std::string closing = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
  ASSERT_GE(result.out.size(), closing.size());
  EXPECT_EQ(result.out.substr(result.out.size() - closing.size()), closing);

  // Disk 1's files but the installer's own, DATA.EXE's members, and the
  // main program of disk 2 under its new name; QMOLD.CFG is gone.
  std::map<std::string, std::string> expected;
  for (const char* name : {"README.TXT", "SETUP.EXE", "QM.BAT"}) {
    expected[name] = read_file(std::string(TEST_DISKS_DIR "/disk1/") + name);
  }
  for (const char* name : {"MAPS.DAT", "SOUNDS.DAT", "HELP.TXT"}) {
    expected[name] = read_file(std::string(TEST_SAMPLE_DIR "/product/") + name);
  }
  expected["msdos.exe"] = read_file(TEST_DISKS_DIR "/disk2/QM.EXE");
  EXPECT_EQ(sandbox.tree("c/QM"), expected);
}

}  // namespace
