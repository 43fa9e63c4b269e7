// The builder of self-extracting programs: every failure is reported before
// or instead of a program, and an existing program is replaced only by a
// complete new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "archive/sfx.h"
#include "archive/sfx_command.h"
#include "tests/harness.h"
#include "tests/sfx_lines.h"

namespace {

namespace fs = std::filesystem;

class MksfxTest : public testing::Test {
 protected:
  RunResult build(const std::string& stub, const std::string& out,
                  const std::vector<std::string>& files) {
    std::vector<std::string> arguments = {"mksfx", "--stub", stub, out};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return sandbox_.run(TEST_BIN_DIR "/mksfx", arguments);
  }

  // Every entry of the folder, links as links, with what it holds.
  std::map<std::string, std::string> listing(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.path(folder))) {
      const std::string name = fs::relative(entry.path(), sandbox_.path(folder)).string();
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        entries[name] = read_file(entry.path().string());
      } else {
        entries[name] = "folder";
      }
    }
    return entries;
  }

  // Runs mksfx with `arguments` (after argument zero) in the sandbox.
  RunResult mksfx(const std::vector<std::string>& arguments, const std::string& program = TEST_BIN_DIR "/mksfx") {
    std::vector<std::string> all = {"mksfx"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return sandbox_.run(program, all, "", sandbox_.path(""));
  }

  // Whether the file is an archive program of ours: our DOS stub, then a
  // ZIP archive.
  bool is_archive_program(const std::string& relative) {
    const int fd = open(sandbox_.path(relative).c_str(), O_RDONLY | O_NONBLOCK);
    const bool found = fd >= 0 && is_zip_program(FileBytes::of(fd));
    if (fd >= 0) close(fd);
    return found;
  }

  // Runs `line` with command.com from C:\, with A: the sandbox's disk/
  // and C: its c/.
  RunResult command(const std::string& line) {
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
    sandbox_.folder("c");
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", line}, "", sandbox_.path("c"));
  }

  Sandbox sandbox_;
};

const char kStub[] = TEST_STUB_DIR "/SFXSTUB.EXE";

TEST_F(MksfxTest, FailedBuildLeavesEverythingAsItWas) {
  const std::string stub = kStub;
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.write("src/other/readme.txt", "another read me");
  // An older program of ours, which a build may replace.
  sandbox_.write("old/OLD.TXT", "older contents");
  sandbox_.folder("out");
  ASSERT_EQ(build(stub, sandbox_.path("out/DATA.EXE"), {sandbox_.path("old/OLD.TXT")}).status, 0);
  fs::copy_file(stub, sandbox_.path("out/STUB"));
  fs::create_symlink("../src/README.TXT", sandbox_.path("out/LINK.EXE"));
  sandbox_.write("src/OTHER", "a file named as a folder");
  sandbox_.write("src/b/other/X.TXT", "in another folder of that name");
  sandbox_.folder("src/linked");
  fs::create_symlink("../README.TXT", sandbox_.path("src/linked/LINK"));
  ASSERT_EQ(mkfifo(sandbox_.path("src/PIPE").c_str(), 0600), 0);
  // A DOS name for a file whose size says 4096 bytes, but that holds a few.
  fs::create_symlink("/sys/kernel/uevent_seqnum", sandbox_.path("src/SEQNUM"));
  const std::string out = sandbox_.path("out/DATA.EXE");
  const std::string readme = sandbox_.path("src/README.TXT");
  const std::string other = sandbox_.path("src/other/readme.txt");
  const struct {
    const char* what;
    std::string stub;
    std::string out;
    std::vector<std::string> files;
    std::vector<std::string> named;  // in the message
  } cases[] = {
      {"missing input", stub, out, {readme, sandbox_.path("src/NONE.TXT")}, {"src/NONE.TXT"}},
      // Without a writer, a FIFO opened for reading would wait forever.
      {"FIFO input", stub, out, {readme, sandbox_.path("src/PIPE")}, {"src/PIPE"}},
      {"a link inside a folder input", stub, out, {sandbox_.path("src/linked")},
       {"src/linked/LINK: not a regular file or folder"}},
      {"a folder and a file of one name", stub, out,
       {sandbox_.path("src/other"), sandbox_.path("src/OTHER")}, {"would both be stored as OTHER"}},
      {"two folders of one name", stub, out, {sandbox_.path("src/other"), sandbox_.path("src/b/other")},
       {"would both be stored as other"}},
      {"what a folder holds, at the top beside a file of one name", stub, out,
       {readme, sandbox_.path("src/other/.")}, {"would both be stored as readme.txt"}},
      {"read error", stub, out, {readme, "/proc/self/mem"}, {"/proc/self/mem"}},
      // Its size says 0 bytes, but it holds more: it changed, as far as the
      // builder can tell.
      {"content longer than its size", stub, out, {"/proc/version"}, {"/proc/version"}},
      {"content shorter than its size", stub, out, {sandbox_.path("src/SEQNUM")},
       {"src/SEQNUM: changed while it was read"}},
      {"missing stub", sandbox_.path("NOSTUB"), out, {readme}, {"NOSTUB"}},
      {"one stored name", stub, out, {readme, other}, {readme, other}},
      {"output is an input", stub, readme, {readme}, {"is also the input " + readme}},
      {"output is an input spelled otherwise", stub, sandbox_.path("src/../src/./README.TXT"),
       {readme}, {"is also the input " + readme}},
      {"output is a link to an input", stub, sandbox_.path("out/LINK.EXE"), {readme},
       {"is also the input " + readme}},
      {"output is the stub", sandbox_.path("out/STUB"), sandbox_.path("out/../out/STUB"), {readme},
       {"is also the input " + sandbox_.path("out/STUB")}},
  };
  const auto src = listing("src");
  const auto outputs = listing("out");
  for (const auto& c : cases) {
    const RunResult result = build(c.stub, c.out, c.files);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.err.rfind("mksfx: ", 0), 0u) << c.what << ": " << result.err;
    for (const std::string& named : c.named) {
      EXPECT_NE(result.err.find(named), std::string::npos) << c.what << ": " << result.err;
    }
    EXPECT_EQ(listing("src"), src) << c.what;
    EXPECT_EQ(listing("out"), outputs) << c.what;
  }
}

// A link as output stays a link: the file it names is replaced, by a
// complete program with the usual permission bits.
TEST_F(MksfxTest, BuildReplacesTheFileALinkNames) {
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.write("old/OLD.TXT", "older contents");
  sandbox_.folder("disk");
  ASSERT_EQ(build(kStub, sandbox_.path("disk/DATA.EXE"), {sandbox_.path("old/OLD.TXT")}).status, 0);
  sandbox_.folder("out");
  fs::create_symlink("../disk/DATA.EXE", sandbox_.path("out/LINK.EXE"));
  const mode_t old_umask = umask(027);
  const RunResult built =
      build(kStub, sandbox_.path("out/LINK.EXE"), {sandbox_.path("src/README.TXT")});
  umask(old_umask);
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(fs::read_symlink(sandbox_.path("out/LINK.EXE")), "../disk/DATA.EXE");
  const auto disk = listing("disk");
  EXPECT_EQ(disk.size(), 1u);
  EXPECT_EQ(disk.count("DATA.EXE"), 1u);
  struct stat info;
  ASSERT_EQ(stat(sandbox_.path("disk/DATA.EXE").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  const RunResult extracted = command("A:\\DATA.EXE /eC:\\");
  EXPECT_EQ(extracted.out, "  Extracting C:\\README.TXT\n");
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(sandbox_.tree("c"), sandbox_.tree("src"));
}

// A DOS program is the DOS stub and a standard ZIP archive, its offsets
// counted from the start of the program: unzip and bsdtar read it as it
// is, and the host's command.com extracts, lists and tests it as the DOS
// stub does. mksfx replaces it as a program of its own.
TEST_F(MksfxTest, DosProgramsAreZipArchivesThatOtherReadersAndTheHostRead) {
  const std::string dos_stub = kStub;
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.write("src/MAPS.DAT", std::string(3000, 'm'));
  sandbox_.write("src/DOCS/READ.ME", "deeper");
  sandbox_.folder("src/DOCS/EMPTY");
  sandbox_.folder("disk");
  const std::vector<std::string> arguments = {
      "disk/DATA.EXE", sandbox_.path("src/README.TXT"), sandbox_.path("src/MAPS.DAT"),
      sandbox_.path("src/DOCS")};
  const RunResult built = mksfx(arguments);
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string program = read_file(sandbox_.path("disk/DATA.EXE"));
  const std::string stub = read_file(dos_stub);
  EXPECT_EQ(program.compare(0, stub.size(), stub), 0);
  EXPECT_LT(program.size(), stub.size() + 1000) << "the members are not deflated";

  if (access(UNZIP_PROGRAM, X_OK) == 0) {
    // unzip warns, and fails, over offsets that count from the archive.
    const RunResult tested = sandbox_.run(UNZIP_PROGRAM, {"unzip", "-t", sandbox_.path("disk/DATA.EXE")});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
  }
  if (access(BSDTAR_PROGRAM, X_OK) == 0) {
    const RunResult listed = sandbox_.run(BSDTAR_PROGRAM, {"bsdtar", "-tf", sandbox_.path("disk/DATA.EXE")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "README.TXT\nMAPS.DAT\nDOCS/\nDOCS/EMPTY/\nDOCS/READ.ME\n");
  }

  const auto run = [&](const std::string& line) { return command(line); };
  const std::string listing = file_member_line("read me", "README.TXT") +
                              file_member_line(std::string(3000, 'm'), "MAPS.DAT") +
                              "     <DIR>            DOCS\\\n     <DIR>            DOCS\\EMPTY\\\n" +
                              file_member_line("deeper", "DOCS/READ.ME");
  const RunResult list = run("A:\\DATA.EXE /l");
  EXPECT_EQ(list.out, listing);
  EXPECT_EQ(list.status, 0) << list.err;
  const RunResult test = run("A:\\DATA.EXE /t");
  EXPECT_EQ(test.out, listing + kSfxIntact + "\n");
  EXPECT_EQ(test.status, 0) << test.err;
  const RunResult help = run("A:\\DATA.EXE /?");
  EXPECT_EQ(help.out, "Usage: A:\\DATA.EXE" + std::string(kSfxHelp) + "\n");
  EXPECT_EQ(sandbox_.tree("c"), (std::map<std::string, std::string>{})) << "a look wrote";
  const RunResult extracted = run("A:\\DATA.EXE /eC:\\");
  EXPECT_EQ(extracted.out,
            "  Extracting C:\\README.TXT\n  Extracting C:\\MAPS.DAT\n"
            "  Extracting C:\\DOCS\\READ.ME\n");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(sandbox_.tree("c"), sandbox_.tree("src"));

  const RunResult rebuilt = mksfx(arguments);
  EXPECT_EQ(rebuilt.status, 0) << "a program of ours is replaced: " << rebuilt.err;
}

// A damaged DOS program is refused whole by unzip and by the host's
// command.com, which writes nothing.
TEST_F(MksfxTest, DamagedDosProgramsAreRefusedWhole) {
  sandbox_.write("src/FIRST.TXT", std::string(5000, 'f') + "first");
  sandbox_.write("src/SECOND.TXT", std::string(5000, 's') + "second");
  sandbox_.folder("disk");
  const RunResult built = mksfx({"GOOD.EXE", sandbox_.path("src/FIRST.TXT"),
                                 sandbox_.path("src/SECOND.TXT")});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string good = read_file(sandbox_.path("GOOD.EXE"));
  const size_t central = good.rfind(std::string("PK\x01\x02", 4));
  const size_t second_local = good.rfind(std::string("PK\x03\x04", 4));
  ASSERT_NE(central, std::string::npos);
  ASSERT_NE(second_local, std::string::npos);
  const auto spoiled = [&](size_t at, char bits) {
    std::string program = good;
    program[at] = static_cast<char>(program[at] ^ bits);
    return program;
  };
  const struct {
    std::string what;
    std::string program;
  } cases[] = {
      // The last member's data: the first one is good, and stays unwritten.
      {"a byte of a member's data", spoiled(second_local + 30 + 10 + 40, 0x10)},
      {"cut short", good.substr(0, good.size() - 30)},
      {"a central header's signature", spoiled(central + 1, 0x01)},
      // The second central header's offset of its local header.
      {"a central directory pointing elsewhere", spoiled(good.rfind(std::string("PK\x01\x02", 4)) + 42, 0x04)},
  };
  sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk");
  sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
  sandbox_.env["COMSPEC"] = interpreter_binary();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox_.write("disk/DATA.EXE", c.program);
    if (access(UNZIP_PROGRAM, X_OK) == 0) {
      EXPECT_NE(sandbox_.run(UNZIP_PROGRAM, {"unzip", "-tq", sandbox_.path("disk/DATA.EXE")}).status, 0);
    }
    fs::remove_all(sandbox_.path("c"));
    sandbox_.folder("c");
    const RunResult run = sandbox_.run(interpreter_binary(), {"command.com", "/c", "A:\\DATA.EXE /eC:\\"},
                                       "", sandbox_.path("c"));
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_EQ(sandbox_.tree("c"), (std::map<std::string, std::string>{})) << run.out;
    // A test checks every member before it lists any, as the DOS stub's does.
    const RunResult test = sandbox_.run(interpreter_binary(), {"command.com", "/c", "A:\\DATA.EXE /t"},
                                        "", sandbox_.path("c"));
    EXPECT_NE(test.status, 0) << test.out;
    EXPECT_EQ(test.out.find("FIRST.TXT"), std::string::npos) << test.out;
  }
}

// Each command line with what it answers: its status, what it writes on
// standard output and standard error, and what becomes of the file it
// would write. A mistyped option is never taken for the output, and an
// existing file that is no program of ours is replaced only with --force.
TEST_F(MksfxTest, CommandLines) {
  const std::string stub = kStub;
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) sandbox_.write(name, name);
  sandbox_.folder("FOLDER.EXE");
  ASSERT_EQ(mkfifo(sandbox_.path("PIPE.EXE").c_str(), 0600), 0);
  ASSERT_EQ(mksfx({"--stub", stub, "OURS.EXE", "B.DAT"}).status, 0);
  const std::string usage = "Usage: mksfx [--stub STUB] [--force] OUT.EXE FILE|FOLDER...\n";
  enum class Output { kAbsent, kKept, kProgram };
  const struct {
    std::string what;
    std::vector<std::string> arguments;
    int status;
    std::string out;  // standard output starts so
    std::string err;  // standard error starts so
    std::string output;
    Output becomes;
  } cases[] = {
      {"help", {"--help"}, 0, usage + "Makes OUT.EXE", "", "", Output::kAbsent},
      {"help, short", {"-h", "--dso"}, 0, usage + "Makes OUT.EXE", "", "", Output::kAbsent},
      {"the version", {"--version"}, 0, "mksfx 1.0\n", "", "", Output::kAbsent},
      {"a mistyped option", {"--dso", "NEW.EXE", "A.DAT"}, 2, "",
       "mksfx: unknown option --dso\n" + usage, "NEW.EXE", Output::kAbsent},
      {"an unknown short option", {"-x", "NEW.EXE", "A.DAT"}, 2, "",
       "mksfx: unknown option -x\n" + usage, "NEW.EXE", Output::kAbsent},
      {"--stub without its file", {"NEW.EXE", "A.DAT", "--stub"}, 2, "",
       "mksfx: --stub needs a file\n" + usage, "NEW.EXE", Output::kAbsent},
      {"no files", {"NEW.EXE"}, 2, "", "mksfx: no files named\n" + usage, "NEW.EXE",
       Output::kAbsent},
      {"nothing", {}, 2, "", "mksfx: no output and no files named\n" + usage, "", Output::kAbsent},
      {"the output's name forgotten", {"--dos", "--stub", stub, "A.DAT", "B.DAT", "C.DAT"}, 1, "",
       "mksfx: A.DAT exists and is no archive program of ours; --force replaces it\n", "A.DAT",
       Output::kKept},
      {"a folder as output", {"--force", "--stub", stub, "FOLDER.EXE", "A.DAT"}, 1, "",
       "mksfx: FOLDER.EXE is a folder\n", "", Output::kAbsent},
      {"a FIFO as output, never opened to wait", {"--stub", stub, "PIPE.EXE", "A.DAT"}, 1, "",
       "mksfx: PIPE.EXE exists and is no archive program of ours", "", Output::kAbsent},
      {"an archive program of ours, replaced", {"--stub", stub, "OURS.EXE", "A.DAT"}, 0, "", "",
       "OURS.EXE", Output::kProgram},
      {"a name that starts with a dash, after --", {"--stub", stub, "--", "-NEW.EXE", "A.DAT"}, 0,
       "", "", "-NEW.EXE", Output::kProgram},
      {"options after the files", {"LATE.EXE", "A.DAT", "--stub", stub}, 0, "", "", "LATE.EXE",
       Output::kProgram},
      {"--force replaces any file", {"--force", "--stub", stub, "A.DAT", "B.DAT", "C.DAT"}, 0, "",
       "", "A.DAT", Output::kProgram},
      {"--dos, taken from older command lines", {"--dos", "OLDER.EXE", "B.DAT"}, 0, "", "",
       "OLDER.EXE", Output::kProgram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.output.empty() ? "" : sandbox_.read(c.output);
    const RunResult result = mksfx(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    }
    if (c.status != 0) {
      EXPECT_EQ(result.out, "");
    }
    if (c.output.empty()) continue;
    switch (c.becomes) {
      case Output::kAbsent:
        EXPECT_FALSE(sandbox_.exists(c.output));
        break;
      case Output::kKept:
        EXPECT_EQ(sandbox_.read(c.output), before);
        break;
      case Output::kProgram:
        EXPECT_TRUE(is_archive_program(c.output));
        break;
    }
  }
  // --dos makes the same program as its absence.
  ASSERT_EQ(mksfx({"NEWER.EXE", "B.DAT"}).status, 0);
  EXPECT_EQ(sandbox_.read("NEWER.EXE"), sandbox_.read("OLDER.EXE"));
  EXPECT_TRUE(fs::is_fifo(sandbox_.path("PIPE.EXE")));
  EXPECT_TRUE(fs::is_directory(sandbox_.path("FOLDER.EXE")));
  EXPECT_TRUE(fs::is_empty(sandbox_.path("FOLDER.EXE")));
}

// What the DOS extractor refuses is refused when the program is made, with
// the file named: a name that is no 8.3 DOS name, at any depth, and a path
// longer than the extractor reads.
TEST_F(MksfxTest, ProgramsRefuseWhatTheDosExtractorRefuses) {
  // Folders of 8 characters, 14 deep: the file's path has 131 characters,
  // beyond the 127 of a member's name that the DOS extractor reads.
  std::string deep;
  for (int depth = 0; depth < 14; ++depth) deep += "DDDDDDDD/";
  deep += "A.TXT";
  const std::string dos_name = "is no DOS name (8.3): the DOS extractor would refuse it";
  const struct {
    std::string file;     // made below src/, with its folders
    std::string operand;  // below src/
    std::string refused;  // below src/, which is also its stored name
    std::string why;
  } cases[] = {
      {"longfilename.data", "longfilename.data", "longfilename.data", dos_name},
      {"a.b.c", "a.b.c", "a.b.c", dos_name},
      {"CON", "CON", "CON", dos_name},
      {"NAME WITH.TXT", "NAME WITH.TXT", "NAME WITH.TXT", dos_name},
      {"GFX/LONGNAME9.PIC", "GFX", "GFX/LONGNAME9.PIC", dos_name},
      {"LONGFOLDER/A.PIC", "LONGFOLDER", "LONGFOLDER", dos_name},
      {deep, "DDDDDDDD", deep, "is longer than the DOS extractor reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(sandbox_.path("src"));
    sandbox_.write("src/readme.txt", "a DOS name in lower case");
    fs::create_directories(fs::path(sandbox_.path("src/" + c.file)).parent_path());
    sandbox_.write("src/" + c.file, "data");
    const std::string operand = sandbox_.path("src/" + c.operand);
    const RunResult refused = mksfx({"OUT.EXE", sandbox_.path("src/readme.txt"), operand});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "mksfx: " + sandbox_.path("src/" + c.refused) + " would be stored as " +
                               c.refused + ", which " + c.why + "\n");
    EXPECT_FALSE(sandbox_.exists("OUT.EXE"));
  }
}

// A folder is stored under its name with all it holds, in the order of
// names, empty folders too; "FOLDER/." stores what it holds at the top.
// command.com puts the files back where they were, and /l lists them.
TEST_F(MksfxTest, FoldersAreStoredWithTheirPaths) {
  sandbox_.write("src/GFX/TILES.PIC", "tiles");
  sandbox_.write("src/GFX/SUB/A.DAT", "a data");
  sandbox_.folder("src/GFX/EMPTY");
  sandbox_.write("src/README.TXT", "read me");
  sandbox_.folder("disk");

  // The default stub: the DOS extractor, found beside mksfx.
  const RunResult built = mksfx({"disk/DATA.EXE", sandbox_.path("src/GFX/"), "src/README.TXT"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(sandbox_.read("disk/DATA.EXE").compare(0, read_file(kStub).size(), read_file(kStub)), 0);
  const std::string listing = "     <DIR>            GFX\\\n"
                              "     <DIR>            GFX\\EMPTY\\\n"
                              "     <DIR>            GFX\\SUB\\\n" +
                              file_member_line("a data", "GFX/SUB/A.DAT") +
                              file_member_line("tiles", "GFX/TILES.PIC") + file_member_line("read me", "README.TXT");
  const RunResult listed = command("A:\\DATA.EXE /l");
  EXPECT_EQ(listed.out, listing);
  EXPECT_EQ(listed.status, 0) << listed.err;
  const RunResult extracted = command("A:\\DATA.EXE /eC:\\");
  EXPECT_EQ(extracted.out,
            "  Extracting C:\\GFX\\SUB\\A.DAT\n  Extracting C:\\GFX\\TILES.PIC\n"
            "  Extracting C:\\README.TXT\n");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(sandbox_.tree("c"), sandbox_.tree("src"));
  EXPECT_TRUE(fs::is_directory(sandbox_.path("c/GFX/EMPTY")));

  ASSERT_EQ(mksfx({"disk/TOP.EXE", "src/GFX/."}).status, 0);
  const RunResult top = command("A:\\TOP.EXE /l");
  EXPECT_EQ(top.out, "     <DIR>            EMPTY\\\n     <DIR>            SUB\\\n" +
                         file_member_line("a data", "SUB/A.DAT") + file_member_line("tiles", "TILES.PIC"));
}

// mksfx finds its stub in the folder of stubs beside its own folder,
// wherever it lies; when that holds none, it says where it looked and how
// to name another.
TEST_F(MksfxTest, StubsAreFoundBesideMksfxOrNamed) {
  sandbox_.write("A.DAT", "data");
  fs::create_directories(sandbox_.path("tree/bin"));
  fs::copy_file(TEST_BIN_DIR "/mksfx", sandbox_.path("tree/bin/mksfx"));
  const std::string program = sandbox_.path("tree/bin/mksfx");
  const std::string folder = sandbox_.path("tree/bin") + "/../libexec/mksfx";
  const RunResult missing = mksfx({"OUT.EXE", "A.DAT"}, program);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "mksfx: cannot read the stub " + folder +
                             "/SFXSTUB.EXE: No such file or directory; name one with --stub STUB\n");
  EXPECT_FALSE(sandbox_.exists("OUT.EXE"));
  fs::create_directories(sandbox_.path("tree/libexec/mksfx"));
  fs::copy_file(kStub, sandbox_.path("tree/libexec/mksfx/SFXSTUB.EXE"));
  const RunResult found = mksfx({"OUT.EXE", "A.DAT"}, program);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(sandbox_.read("OUT.EXE").compare(0, read_file(kStub).size(), read_file(kStub)), 0);
  EXPECT_NE(mksfx({"--help"}, program).out.find(sandbox_.path("tree/libexec/mksfx")),
            std::string::npos);
}

// cmake --install puts the programs in bin/, the stub where the installed
// mksfx finds it, and the manual pages in share/man/man1; what it makes
// runs.
TEST(MksfxInstall, ProgramsAndStubGoWhereMksfxFindsThem) {
  Sandbox sandbox;
  const RunResult installed = sandbox.run(
      TEST_CMAKE, {"cmake", "--install", TEST_BUILD_DIR, "--prefix", sandbox.path("usr")}, "", "", 120);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* program : {"bin/INSTALL", "bin/command.com", "bin/mksfx"}) {
    EXPECT_EQ(access(sandbox.path(std::string("usr/") + program).c_str(), X_OK), 0) << program;
  }
  const std::string stub = read_file(sandbox.path("usr/libexec/mksfx/SFXSTUB.EXE"));
  EXPECT_EQ(stub, read_file(kStub));
  std::set<std::string> stubs;
  for (const auto& entry : fs::directory_iterator(sandbox.path("usr/libexec/mksfx"))) {
    stubs.insert(entry.path().filename().string());
  }
  EXPECT_EQ(stubs, std::set<std::string>{"SFXSTUB.EXE"});
  for (const char* page : {"INSTALL.1", "command.com.1", "mksfx.1"}) {
    EXPECT_EQ(read_file(sandbox.path(std::string("usr/share/man/man1/") + page)),
              read_file(std::string(TEST_SOURCE_DIR "/man/") + page))
        << page;
  }

  sandbox.write("HELP.TXT", "help");
  const RunResult built =
      sandbox.run(sandbox.path("usr/bin/mksfx"), {"mksfx", "DATA.EXE", "HELP.TXT"}, "", sandbox.path(""));
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(read_file(sandbox.path("DATA.EXE")).compare(0, stub.size(), stub), 0);
  sandbox.env["COMSPEC"] = sandbox.path("usr/bin/command.com");
  const RunResult listed = sandbox.run(sandbox.path("usr/bin/command.com"),
                                       {"command.com", "/c", "DATA.EXE /l"}, "", sandbox.path(""));
  EXPECT_EQ(listed.out, file_member_line("help", "HELP.TXT"));
  EXPECT_EQ(listed.status, 0) << listed.err;
}

}  // namespace
