// DOS programs on the host: self-extracting archives, ZIP and LZH, read
// natively, and every other DOS program run in DOSBox. The DOS
// programs are our own (tests/dos_programs); the archives are made here,
// with libarchive, jlha, or byte by byte where they must be hostile.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/harness.h"
#include "tests/images.h"
#include "tests/sfx_lines.h"
#include "tests/zip_bytes.h"

namespace {

namespace fs = std::filesystem;

const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";
const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
const char kWritten[] = "Written by a DOS program.\r\n";
const char kDosOutput[] = "The DOS program wrote its file.\n";

std::string dos_program(const std::string& name) { return DOS_PROGRAMS_DIR "/" + name; }

bool can_run(const std::string& program) { return access(program.c_str(), X_OK) == 0; }

#define NEED_DOS_PROGRAMS()                                                          \
  if (!fs::exists(dos_program("STUB.EXE"))) {                                        \
    GTEST_SKIP() << "the DOS test programs need clang and ld.lld: run scripts/setup"; \
  }
#define NEED(program)                                                             \
  if (!can_run(program)) GTEST_SKIP() << program << " is missing: run scripts/setup"

struct ZipMember {
  std::string name;  // raw bytes, as DOS archives hold them
  std::string content;
  // 'd' deflated file, 's' stored file, 'f' folder, 'l' symbolic link
  // (content: its target)
  char kind = 'd';
  int perm = 0644;
};

// A ZIP archive of exactly these members, however hostile.
std::string zip_of(const std::vector<ZipMember>& members) {
  std::string buffer(size_t{64} << 20, '\0');
  size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_open_memory(writer, &buffer[0], buffer.size(), &used);
  for (const ZipMember& member : members) {
    if (member.kind == 'd') {
      archive_write_zip_set_compression_deflate(writer);
    } else {
      archive_write_zip_set_compression_store(writer);
    }
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(member.perm));
    archive_entry_set_mtime(entry, 1000000000, 0);
    if (member.kind == 'f') {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (member.kind == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.content.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
    }
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    if (member.kind == 'd' || member.kind == 's') {
      archive_write_data(writer, member.content.data(), member.content.size());
    }
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
  buffer.resize(used);
  return buffer;
}

// The ZIP archive with every member's method set to `method` in its local
// and central headers.
std::string with_method(std::string zip, int method) {
  for (const std::string& signature : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
    const size_t offset = signature[2] == 3 ? 8 : 10;
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
      zip[at + offset] = static_cast<char>(method);
      zip[at + offset + 1] = 0;
    }
  }
  return zip;
}

std::string with_byte_flipped(std::string archive, const std::string& inside) {
  const size_t at = archive.find(inside);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) archive[at] = static_cast<char>(archive[at] ^ 0x20);
  return archive;
}

// The ZIP archive at `begin` with a byte of its first member's data
// flipped: after 30 bytes of local header, the name and the extra field.
std::string with_data_flipped(std::string archive, size_t begin) {
  const auto number = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(archive[at])) |
           static_cast<size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
  };
  const size_t at = begin + 30 + number(begin + 26) + number(begin + 28) + 2;
  EXPECT_LT(at, archive.size());
  if (at < archive.size()) archive[at] = static_cast<char>(archive[at] ^ 0x20);
  return archive;
}

uint16_t lzh_crc(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void put_little_endian(std::string* out, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) *out += static_cast<char>(value >> (8 * i));
}

// One stored member of an LZH archive with a level-0 header, written byte by
// byte so that it can be anything: its CRC, its method, and a Unix area
// with permission bits `unix_mode` (0: none).
std::string lzh_member(const std::string& name, const std::string& data,
                       const std::string& method = "-lh0-", int crc = -1, int unix_mode = 0) {
  std::string body = method;
  put_little_endian(&body, static_cast<uint32_t>(data.size()), 4);
  put_little_endian(&body, static_cast<uint32_t>(data.size()), 4);
  put_little_endian(&body, 0, 4);  // DOS time
  body += '\x20';                  // attribute
  body += '\0';                    // header level
  body += static_cast<char>(name.size());
  body += name;
  put_little_endian(&body, crc < 0 ? lzh_crc(data) : static_cast<uint32_t>(crc), 2);
  if (unix_mode != 0) {
    body += "U";
    body += '\0';
    put_little_endian(&body, 1000000000, 4);
    put_little_endian(&body, static_cast<uint32_t>(unix_mode), 2);
    put_little_endian(&body, 0, 4);  // user and group
  }
  int sum = 0;
  for (unsigned char byte : body) sum += byte;
  return std::string(1, static_cast<char>(body.size())) + static_cast<char>(sum & 0xff) + body + data;
}

// The bytes of a file made by a DOS program of ours.
std::string stub() { return read_file(dos_program("STUB.EXE")); }

// The entries below `folder`, of any kind, by relative path.
std::set<std::string> entries_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// A two-disk changer in A: and the hard disk C: with the destination C:\QM.
class DosProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.folder("disk1");
    sandbox_.folder("disk2");
    sandbox_.folder("c/QM");
    sandbox_.folder("tmp");
    sandbox_.env["DOS_DRIVE_A"] = sandbox_.path("disk1") + ":" + sandbox_.path("disk2");
    sandbox_.env["DOS_DRIVE_C"] = sandbox_.path("c");
    sandbox_.env["COMSPEC"] = interpreter_binary();
    sandbox_.env["TMPDIR"] = sandbox_.path("tmp");
  }

  void list(const std::string& entries) {
    sandbox_.write("disk1/INSTALL.LST", "Quelmara\nC:\\QM\n" + entries);
  }

  RunResult install(const std::string& input = "\nx") {
    return sandbox_.run(installer_binary(), {"A:\\INSTALL.EXE"}, input, sandbox_.path("c"));
  }

  RunResult command(const std::string& line, const std::string& input = "",
                    const std::string& cwd = "c") {
    return sandbox_.run(interpreter_binary(), {"command.com", "/c", line}, input, sandbox_.path(cwd));
  }

  // An LZH archive of the files below `folder`, made by jlha.
  std::string lzh_by_jlha(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<std::string> arguments = {"jlha", "a", "OUT.LZH"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const RunResult made = sandbox_.run(JLHA_PROGRAM, arguments, "", sandbox_.path(folder), 60);
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    const std::string archive = sandbox_.read(folder + "/OUT.LZH");
    fs::remove(sandbox_.path(folder + "/OUT.LZH"));
    return archive;
  }

  static bool is_dosbox(const std::string& program) {
    return program == "dosbox" || (program.size() > 7 && program.substr(program.size() - 7) == "/dosbox");
  }

  // The processes whose command line or environment names the sandbox
  // (DOSBox inherits the drive variables, and its sandbox is made with its
  // run folder below the sandbox's TMPDIR); with `dosbox_only`, only
  // DOSBox itself.
  int processes_in_sandbox(bool dosbox_only = false) const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string process = entry.path().string();
      const std::string command_line = read_file(process + "/cmdline");
      if ((command_line + read_file(process + "/environ")).find(sandbox_.path("tmp")) !=
              std::string::npos &&
          (!dosbox_only || is_dosbox(command_line.substr(0, command_line.find('\0'))))) {
        ++count;
      }
    }
    return count;
  }

  // Starts command.com with COMMAND, its standard input from `input_fd`,
  // in C:\ (the sandbox's "c"), and returns its process.
  pid_t start_command(const std::string& line, int input_fd) {
    std::vector<std::string> env = test_environment(sandbox_.env);
    std::vector<std::string> arguments = {"command.com", "/c", line};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, sandbox_.path("c").c_str());
    posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sandbox_.path("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, interpreter_binary().c_str(), &actions, nullptr,
                          exec_vector(arguments).data(), exec_vector(env).data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }

  // Waits up to `seconds` for a DOSBox of this sandbox to run.
  bool dosbox_started(double seconds) const {
    const double start = monotonic_seconds();
    while (processes_in_sandbox(true) == 0 && monotonic_seconds() - start < seconds) {
      usleep(20000);
    }
    return processes_in_sandbox(true) > 0;
  }

  // Waits up to `seconds` for every process of this sandbox to end.
  bool sandbox_processes_end(double seconds) const {
    const double start = monotonic_seconds();
    while (processes_in_sandbox() > 0 && monotonic_seconds() - start < seconds) usleep(20000);
    return processes_in_sandbox() == 0;
  }

  Sandbox sandbox_;
};

// The archive entries of an installation from two disks, one of each kind
// the host reads: ZIP (mksfx's behind another stub; deflated and stored
// members, a folder, a code page 437 name, a read-only member) and LZH
// (jlha's, with capital and lower-case names). Members replace older files whatever
// their letter case.
TEST_F(DosProgramTest, SelfExtractorsOfEveryKindInstallFromTwoDisks) {
  NEED_DOS_PROGRAMS();
  NEED(JLHA_PROGRAM);
  const std::string maps = std::string(300000, 'm') + "end of maps";
  // As mksfx makes it for the DOS extractor: a ZIP after the stub.
  sandbox_.write("own/DOS.TXT", "stored for DOS\n");
  const RunResult built_for_dos =
      sandbox_.run(TEST_BIN_DIR "/mksfx", {"mksfx", "--stub", dos_program("STUB.EXE"),
                                           sandbox_.path("disk1/DOSDATA.EXE"), sandbox_.path("own/DOS.TXT")});
  ASSERT_EQ(built_for_dos.status, 0) << built_for_dos.err;
  sandbox_.write("disk1/ZIPDATA.EXE",
                 stub() + zip_of({{"MAPS.DAT", maps},
                                  {"HELP.TXT", "stored help\n", 's'},
                                  {"SUB/", "", 'f'},
                                  {"SUB/DEEP.TXT", "deep\n"},
                                  {"CAF\x90.TXT", "caf\x82\n"},
                                  {"RDONLY.TXT", "read-only on DOS\n", 'd', 0444}}));
  sandbox_.write("lzh/README.TXT", "read me\n");
  sandbox_.write("lzh/DOCS/NUMBERS.TXT", std::string(100000, '7') + "seven");
  sandbox_.write("lzh/lower.txt", "lower\n");
  sandbox_.write("disk2/LZHDATA.EXE",
                 stub() + lzh_by_jlha("lzh", {"README.TXT", "DOCS/NUMBERS.TXT", "lower.txt"}));
  sandbox_.write("c/QM/help.txt", "older help");
  list("*DOSDATA.EXE\n*ZIPDATA.EXE\n*LZHDATA.EXE\n");

  const RunResult result = install();
  EXPECT_EQ(result.out,
            "\n\n  Extracting C:\\QM\\DOS.TXT\n"
            "  Extracting C:\\QM\\MAPS.DAT\n  Extracting C:\\QM\\HELP.TXT\n"
            "  Extracting C:\\QM\\SUB\\DEEP.TXT\n  Extracting C:\\QM\\CAF\xc3\x89.TXT\n"
            "  Extracting C:\\QM\\RDONLY.TXT\n"
            "A:\\ does not contain LZHDATA.EXE. \n"
            "Please change disks and strike any key; or ^C to cancel.\n"
            "  Extracting C:\\QM\\README.TXT\n  Extracting C:\\QM\\DOCS\\NUMBERS.TXT\n"
            "  Extracting C:\\QM\\lower.txt\n" +
                std::string(kFirstProduct));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{
                                       {"DOS.TXT", "stored for DOS\n"},
                                       {"MAPS.DAT", maps},
                                       {"help.txt", "stored help\n"},
                                       {"SUB/DEEP.TXT", "deep\n"},
                                       {"CAF\xc3\x89.TXT", "caf\x82\n"},
                                       {"RDONLY.TXT", "read-only on DOS\n"},
                                       {"README.TXT", "read me\n"},
                                       {"DOCS/NUMBERS.TXT", std::string(100000, '7') + "seven"},
                                       {"lower.txt", "lower\n"}}));
  struct stat info;
  ASSERT_EQ(stat(sandbox_.path("c/QM/RDONLY.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(info.st_mtime, 1000000000);

  // The same from the two disks as floppy images: every archive is read
  // from the image where it lies, and the images stay as they were.
  const std::map<std::string, std::string> installed = sandbox_.tree("c/QM");
  std::string images;
  for (const char* disk : {"disk1", "disk2"}) {
    const std::map<std::string, std::string> files = sandbox_.tree(disk);
    std::string error;
    const std::string image = sandbox_.path(std::string(disk) + ".img");
    ASSERT_TRUE(make_fat_image(sandbox_, image, {"-f", "1440"}, "",
                               DiskFiles(files.begin(), files.end()), &error))
        << error;
    images += (images.empty() ? "" : ":") + image;
  }
  const std::string disk1_before = sandbox_.read("disk1.img");
  const std::string disk2_before = sandbox_.read("disk2.img");
  fs::remove_all(sandbox_.path("c/QM"));
  sandbox_.write("c/QM/help.txt", "older help");
  sandbox_.env["DOS_DRIVE_A"] = images;
  const RunResult from_images = install();
  EXPECT_EQ(from_images.out, result.out);
  EXPECT_EQ(from_images.status, 1) << from_images.err;
  EXPECT_EQ(sandbox_.tree("c/QM"), installed);
  EXPECT_EQ(sandbox_.read("disk1.img"), disk1_before);
  EXPECT_EQ(sandbox_.read("disk2.img"), disk2_before);
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
}

// Other makers' extractors take their target as "/eDIR", "-d DIR" or a bare
// path, and unpack into the current directory without one; a .COM program
// is known by its name even without the MZ signature.
TEST_F(DosProgramTest, ForeignExtractorsFindTheirTarget) {
  NEED_DOS_PROGRAMS();
  NEED(JLHA_PROGRAM);
  sandbox_.write("disk1/ZIPDATA.EXE", stub() + zip_of({{"Z.TXT", "zip\n"}}));
  sandbox_.write("lzh/L.TXT", "lzh\n");
  // A .COM image is the .EXE's image without its 32-byte header.
  sandbox_.write("disk1/LZHDATA.COM", stub().substr(32) + lzh_by_jlha("lzh", {"L.TXT"}));
  sandbox_.folder("c/OTHER");
  const struct {
    std::string command;
    std::string cwd;
    std::string folder;  // where the file arrives
  } cases[] = {
      {"A:\\ZIPDATA.EXE /eC:\\QM", "c", "c/QM"},   {"A:\\ZIPDATA.EXE -d C:\\QM", "c", "c/QM"},
      {"A:\\ZIPDATA.EXE -o C:\\OTHER", "c", "c/OTHER"}, {"A:\\ZIPDATA.EXE", "c/QM", "c/QM"},
      {"A:\\LZHDATA /eC:\\QM", "c", "c/QM"},       {"A:\\LZHDATA.COM C:\\OTHER", "c", "c/OTHER"},
  };
  for (const auto& c : cases) {
    const RunResult result = command(c.command, "", c.cwd);
    EXPECT_EQ(result.status, 0) << c.command << ": " << result.out << result.err;
    const std::string file = c.command.find("ZIP") != std::string::npos ? "/Z.TXT" : "/L.TXT";
    EXPECT_TRUE(sandbox_.exists(c.folder + file)) << c.command;
    fs::remove(sandbox_.path(c.folder + file));
  }
  const RunResult missing = command("A:\\ZIPDATA.EXE -d C:\\NONE");
  EXPECT_EQ(missing.out, "Invalid directory - C:\\NONE\n");
  EXPECT_NE(missing.status, 0);
}

// Where no program may run (DOS_ARCHIVES_ONLY=1, as INSTALL --check runs
// the interpreter), a foreign ZIP or LZH self-extractor asked /t or /l is
// answered natively, as ours are, with nothing extracted; a damaged one
// fails the test; a DOS program without an archive is refused, not run.
TEST_F(DosProgramTest, ForeignExtractorsAreTestedNativelyWhereNoProgramRuns) {
  NEED_DOS_PROGRAMS();
  NEED(JLHA_PROGRAM);
  sandbox_.env["DOS_ARCHIVES_ONLY"] = "1";
  std::string zip = stub() + zip_of({{"Z.TXT", "zip zip zip\n", 's'}});
  sandbox_.write("disk1/ZIPDATA.EXE", zip);
  zip[zip.rfind("zip zip")] ^= 0x20;  // its data, stored: the CRC-32 no longer fits
  sandbox_.write("disk1/BADZIP.EXE", zip);
  sandbox_.write("lzh/L.TXT", "lzh\n");
  sandbox_.write("disk1/LZHDATA.EXE", stub() + lzh_by_jlha("lzh", {"L.TXT"}));
  sandbox_.write("disk1/PLAIN.EXE", stub());
  const struct {
    const char* line;
    int status;
    std::string out_has;
  } cases[] = {
      {"A:\\ZIPDATA.EXE /t", 0, "Z.TXT\nThe archive is intact.\n"},
      {"A:\\ZIPDATA.EXE /l", 0, "Z.TXT\n"},
      {"A:\\LZHDATA.EXE /T", 0, "L.TXT\nThe archive is intact.\n"},
      {"A:\\BADZIP.EXE /t", 1, "A:\\BADZIP.EXE"},
      {"A:\\PLAIN.EXE /t", 1, "Bad command or file name\n"},
  };
  for (const auto& c : cases) {
    const double start = monotonic_seconds();
    const RunResult result = command(c.line, "", "c/QM");
    EXPECT_EQ(result.status, c.status) << c.line << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find(c.out_has), std::string::npos) << c.line << "\n" << result.out;
    EXPECT_LT(monotonic_seconds() - start, 5) << c.line << ": DOSBox ran";
    EXPECT_EQ(entries_in(sandbox_.path("c")), std::set<std::string>{"QM"}) << c.line;
  }
}

// A foreign self-extractor asked only /l, /t or /? answers as its maker
// made it (run in DOSBox: here our test stub, which says it must be run by
// an installer), and nothing is extracted; behind our own DOS stub the
// same switches get our archive programs' answers, natively.
TEST_F(DosProgramTest, ForeignExtractorsKeepTheirOwnSwitches) {
  NEED_DOS_PROGRAMS();
  NEED(JLHA_PROGRAM);
  sandbox_.write("disk1/ZIPDATA.EXE", stub() + zip_of({{"Z.TXT", "zip\n"}}));
  sandbox_.write("lzh/L.TXT", "lzh\n");
  sandbox_.write("disk1/LZHDATA.EXE", stub() + lzh_by_jlha("lzh", {"L.TXT"}));
  const std::string own_answer = can_run(DOSBOX_PROGRAM)
                                     ? "This program must be run by an installer.\n"
                                     : "Bad command or file name\n";
  for (const char* program : {"A:\\ZIPDATA.EXE", "A:\\LZHDATA.EXE"}) {
    for (const char* option : {"/l", "/T", "/?"}) {
      const std::string line = std::string(program) + " " + option;
      const RunResult result = command(line, "", "c/QM");
      EXPECT_EQ(result.out, own_answer) << line;
      EXPECT_NE(result.status, 0) << line;
      EXPECT_TRUE(entries_in(sandbox_.path("c")).count("QM") == 1 &&
                  entries_in(sandbox_.path("c")).size() == 1)
          << line << ": something was extracted";
    }
  }

  if (!fs::exists(TEST_STUB_DIR "/SFXSTUB.EXE")) GTEST_SKIP() << "no DOS stub was built";
  sandbox_.write("own/OWN.TXT", "ours\n");
  const RunResult built = sandbox_.run(TEST_BIN_DIR "/mksfx", {"mksfx", sandbox_.path("disk1/OWN.EXE"),
                                                               sandbox_.path("own/OWN.TXT")});
  ASSERT_EQ(built.status, 0) << built.err;
  const RunResult listed = command("A:\\OWN.EXE /l", "", "c/QM");
  EXPECT_EQ(listed.out, file_member_line("ours\n", "OWN.TXT"));
  EXPECT_EQ(listed.status, 0);
  const RunResult help = command("A:\\OWN.EXE /?", "", "c/QM");
  EXPECT_EQ(help.out, "Usage: A:\\OWN.EXE" + std::string(kSfxHelp) + "\n");
  // Our stub takes no argument but /eDIR, as in DOSBox.
  const RunResult other = command("A:\\OWN.EXE -d C:\\QM", "", "c");
  EXPECT_EQ(other.out, "Invalid parameter - -d\n");
  EXPECT_NE(other.status, 0);
  EXPECT_EQ(entries_in(sandbox_.path("c")), std::set<std::string>{"QM"});
}

// The sample's DATA.EXE (mksfx: our DOS stub and a deflated ZIP)
// extracted natively gives the product's files byte for byte, as its run
// in DOSBox does (dos_test); damaged, it is refused with a failing status
// and nothing written, natively where the archive library reads it, and by
// our stub in DOSBox where it does not.
TEST_F(DosProgramTest, TheSamplesArchiveExtractsAsInDosBox) {
  const std::string program = read_file(TEST_DISKS_DIR "/disk2/DATA.EXE");
  const size_t stub_size = fs::file_size(TEST_STUB_DIR "/SFXSTUB.EXE");
  sandbox_.write("disk1/DATA.EXE", program);
  const RunResult extracted = command("A:\\DATA.EXE /eC:\\QM");
  EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
  std::map<std::string, std::string> product;
  for (const char* name : {"MAPS.DAT", "SOUNDS.DAT", "HELP.TXT"}) {
    product[name] = read_file(std::string(TEST_SAMPLE_DIR "/product/") + name);
  }
  EXPECT_TRUE(sandbox_.tree("c/QM") == product) << "the files differ from the product's";

  std::string cut = program;
  cut.resize(cut.size() - 10);
  std::string directory = program;
  directory[directory.rfind(std::string("PK\x01\x02", 4)) + 2] ^= 1;
  std::string checksum = program;
  checksum[checksum.rfind(std::string("PK\x01\x02", 4)) + 16] ^= 1;
  const bool dosbox = can_run(DOSBOX_PROGRAM);
  const struct {
    std::string what;
    std::string archive;
    std::string line;  // the start of what is written
  } cases[] = {
      {"a member's data", with_data_flipped(program, stub_size), "Damaged archive A:\\DATA.EXE"},
      {"the last member's checksum", checksum, "Damaged archive A:\\DATA.EXE"},
      {"the central directory", directory,
       dosbox ? "Damaged archive A:\\DATA.EXE\n" : "Bad command or file name\n"},
      {"cut short", cut, dosbox ? "No archive in A:\\DATA.EXE\n" : "Bad command or file name\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(sandbox_.path("c"));
    sandbox_.write("c/QM/MAPS.DAT", "old maps");
    sandbox_.write("disk1/DATA.EXE", c.archive);
    const RunResult result = command("A:\\DATA.EXE /eC:\\QM");
    EXPECT_EQ(result.out.compare(0, c.line.size(), c.line), 0) << c.what << ": " << result.out;
    EXPECT_NE(result.status, 0) << c.what;
    EXPECT_EQ(entries_in(sandbox_.path("c")), (std::set<std::string>{"QM", "QM/MAPS.DAT"}))
        << c.what;
    EXPECT_EQ(sandbox_.read("c/QM/MAPS.DAT"), "old maps") << c.what;
  }
}

// Hostile and damaged archives: the entry fails, the older file stays,
// nothing appears outside the target nor beside the older file. Archives
// that the libraries cannot read (an unknown method, a ZIP cut short) go
// to DOSBox, where our stub refuses to run, or fail without it.
TEST_F(DosProgramTest, HostileAndDamagedArchivesChangeNothing) {
  NEED_DOS_PROGRAMS();
  sandbox_.write("SECRET", "secret");
  const std::string good_zip = zip_of({{"OLD.TXT", "new content 12345", 's'}});
  sandbox_.write("own/OLD.TXT", "new content 12345");
  const RunResult built = sandbox_.run(TEST_BIN_DIR "/mksfx",
                                       {"mksfx", "--stub", dos_program("STUB.EXE"),
                                        sandbox_.path("OWN.EXE"), sandbox_.path("own/OLD.TXT")});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string own = sandbox_.read("OWN.EXE");
  const std::string lzh_end(1, '\0');
  // What the cases the libraries cannot read end with: our stub's own words
  // in DOSBox, or the interpreter's without it.
  const std::string not_run = can_run(DOSBOX_PROGRAM) ? "This program must be run by an installer.\n"
                                                      : "Bad command or file name\n";
  const std::string damaged = "Damaged archive A:\\EVIL.EXE: ";
  const struct {
    std::string what;
    std::string archive;
    std::string message;
  } cases[] = {
      {"our own, spoiled", with_data_flipped(own, stub().size()).substr(stub().size()), damaged},
      {"ZIP ..", zip_of({{"GOOD.TXT", "good"}, {"../UP.TXT", "up"}}),
       "Refused ../UP.TXT: it leads outside C:\\QM\n"},
      {"ZIP absolute", zip_of({{sandbox_.path("ABS.TXT"), "absolute"}}),
       "Refused " + sandbox_.path("ABS.TXT") + ": it leads outside C:\\QM\n"},
      {"ZIP drive", zip_of({{"C:\\ABS.TXT", "absolute"}}), "Refused C:/ABS.TXT: it leads outside C:\\QM\n"},
      {"ZIP link", zip_of({{"LINK", "../../SECRET", 'l'}, {"OLD.TXT", "through"}}),
       "Refused LINK: it is not a file or folder\n"},
      // The archive library hands a FIFO's member on as a file.
      {"ZIP FIFO", with_zip_member_type(zip_of({{"GOOD.TXT", "good"}, {"PIPE", "through a pipe"}}), 1, S_IFIFO),
       "Refused PIPE: it is not a file or folder\n"},
      {"ZIP bad CRC", with_byte_flipped(good_zip, "12345"), damaged + "ZIP bad CRC"},
      {"ZIP bad CRC after members written",
       with_byte_flipped(zip_of({{"GOOD.TXT", "good"}, {"NEW/IN.TXT", "in"},
                                 {"OLD.TXT", "new content 12345", 's'}}),
                         "12345"),
       damaged + "ZIP bad CRC"},
      {"ZIP implode", with_method(good_zip, 6), not_run},
      {"ZIP cut short", good_zip.substr(0, good_zip.size() - 10), not_run},
      {"LZH absolute", lzh_member("\\ABS.TXT", "absolute") + lzh_end,
       "Refused /ABS.TXT: it leads outside C:\\QM\n"},
      {"LZH link", lzh_member("LINK|../../SECRET", "", "-lhd-", 0, 0120777) + lzh_end,
       "Refused LINK: it is not a file or folder\n"},
      {"LZH bad CRC", lzh_member("OLD.TXT", "new content", "-lh0-", 0x1234) + lzh_end,
       damaged + "CRC error in OLD.TXT\n"},
      {"LZH unknown method", lzh_member("OLD.TXT", "new content", "-lhZ-") + lzh_end, not_run},
      {"LZH cut short", lzh_member("OLD.TXT", "new content").substr(0, 40),
       damaged + "OLD.TXT does not have the length its header gives\n"},
      {"LZH second header damaged",
       lzh_member("GOOD.TXT", "good") + with_byte_flipped(lzh_member("OLD.TXT", "new"), "OLD"),
       damaged + "damaged or cut short after GOOD.TXT\n"},
  };
  list("*EVIL.EXE\n");
  for (const auto& c : cases) {
    fs::remove_all(sandbox_.path("c"));
    sandbox_.write("c/QM/OLD.TXT", "old");
    sandbox_.write("disk1/EVIL.EXE", stub() + c.archive);
    const RunResult result = install("\n");
    EXPECT_NE(result.out.find(c.message), std::string::npos) << c.what << ": " << result.out;
    EXPECT_NE(result.out.find("Error extracting archive...\n" + std::string(kErrorsNoted)),
              std::string::npos)
        << c.what << ": " << result.out << result.err;
    EXPECT_EQ(result.status, 255) << c.what;
    EXPECT_EQ(sandbox_.read("c/QM/OLD.TXT"), "old") << c.what;
    EXPECT_EQ(entries_in(sandbox_.path("c")), (std::set<std::string>{"QM", "QM/OLD.TXT"}))
        << c.what << ": " << result.out;
  }
  EXPECT_EQ(sandbox_.read("SECRET"), "secret");
  EXPECT_FALSE(sandbox_.exists("ABS.TXT"));
  EXPECT_FALSE(sandbox_.exists("UP.TXT"));
}

// LZH names as DOS wrote them: capitals stay capitals, and code page 437
// comes out as UTF-8.
TEST_F(DosProgramTest, LzhNamesComeOutAsDosWroteThem) {
  NEED_DOS_PROGRAMS();
  sandbox_.write("disk1/NAMES.EXE", stub() + lzh_member("UP.TXT", "up") +
                                        lzh_member("CAF\x90.TXT", "caf\x82") + std::string(1, '\0'));
  const RunResult result = command("A:\\NAMES.EXE /eC:\\QM");
  EXPECT_EQ(result.out, "  Extracting C:\\QM\\UP.TXT\n  Extracting C:\\QM\\CAF\xc3\x89.TXT\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(entries_in(sandbox_.path("c")),
            (std::set<std::string>{"QM", "QM/UP.TXT", "QM/CAF\xc3\x89.TXT"}));
}

// Any other DOS program runs in DOSBox: the disk now in the changer drive
// is mounted, the program's file arrives, its standard input and output
// are ours, and its status decides the entry.
TEST_F(DosProgramTest, OtherProgramsRunInDosBox) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  fs::copy_file(dos_program("WRITE0.EXE"), sandbox_.path("disk2/WRITE0.EXE"));
  fs::copy_file(dos_program("WRITE3.EXE"), sandbox_.path("disk1/WRITE3.EXE"));
  list("*WRITE0.EXE\n");
  const RunResult success = install();
  EXPECT_EQ(success.out, std::string("\n\nA:\\ does not contain WRITE0.EXE. \n") +
                             "Please change disks and strike any key; or ^C to cancel.\n" + kDosOutput +
                             kFirstProduct);
  EXPECT_EQ(success.status, 1) << success.err;
  EXPECT_EQ(sandbox_.read("c/QM/WRITTEN.TXT"), kWritten);

  fs::remove(sandbox_.path("c/QM/WRITTEN.TXT"));
  list("*WRITE3.EXE\n");
  const RunResult failure = install("\n");
  EXPECT_EQ(failure.out, std::string("\n\n") + kDosOutput + "Error extracting archive...\n" + kErrorsNoted);
  EXPECT_EQ(failure.status, 255);
  EXPECT_EQ(sandbox_.read("c/QM/WRITTEN.TXT"), kWritten);

  // Without /e the program writes into the current directory.
  const RunResult direct = command("A:\\WRITE3", "first answer\nsecond\n", "c/QM");
  EXPECT_EQ(direct.out, kDosOutput);
  EXPECT_EQ(direct.status, 3);
  EXPECT_EQ(sandbox_.read("c/QM/WRITTEN.TXT"),
            std::string(kWritten) + "first answer\r\nsecond\r\n");
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
}

// A program that never ends is stopped at the time limit, with everything
// it started, and its run folder goes.
TEST_F(DosProgramTest, ProgramsThatHangAreStopped) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  fs::copy_file(dos_program("HANG.EXE"), sandbox_.path("disk1/HANG.EXE"));
  sandbox_.env["DOS_PROGRAM_TIMEOUT"] = "2";
  const RunResult result = command("A:\\HANG.EXE /eC:\\QM");
  EXPECT_FALSE(result.timed_out);
  EXPECT_LT(result.seconds, 10);
  EXPECT_GE(result.seconds, 2);
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.err, "A:\\HANG.EXE was stopped after 2 seconds (DOS_PROGRAM_TIMEOUT)\n");
  EXPECT_EQ(processes_in_sandbox(), 0);
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
}

// A break while DOSBox runs in its own process group reaches it: DOSBox
// goes, and the interpreter ends by the break.
TEST_F(DosProgramTest, BreakStopsDosBoxAndTheInterpreter) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  fs::copy_file(dos_program("HANG.EXE"), sandbox_.path("disk1/HANG.EXE"));
  std::vector<std::string> env = test_environment(sandbox_.env);
  std::vector<std::string> arguments = {"command.com", "/c", "A:\\HANG.EXE /eC:\\QM"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, sandbox_.path("c").c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, interpreter_binary().c_str(), &actions, nullptr,
                        exec_vector(arguments).data(), exec_vector(env).data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  const double start = monotonic_seconds();
  const bool started = dosbox_started(20);
  kill(child, started ? SIGINT : SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_LT(monotonic_seconds() - start, 15);
  EXPECT_EQ(processes_in_sandbox(), 0);
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{}) << "the run folder goes";
}

// DOSBox ends with the interpreter that started it, however that ends: a
// SIGKILL leaves no DOSBox running on without its time limit.
TEST_F(DosProgramTest, DosBoxEndsWithAKilledInterpreter) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  fs::copy_file(dos_program("HANG.EXE"), sandbox_.path("disk1/HANG.EXE"));
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t child = start_command("A:\\HANG.EXE /eC:\\QM", input);
  close(input);
  const bool started = dosbox_started(20);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(sandbox_processes_end(10)) << processes_in_sandbox() << " still running";
  // The run's files were held in memory: nothing is left behind.
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
}

// DOSBox is given the images, never written: a CD image (plain or in raw
// sectors) bound read-only, a floppy or hard-disk image as a read-only
// folder of copies of its files in the sandbox's memory.
TEST_F(DosProgramTest, DosBoxReadsImagesAndNeverWritesThem) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  std::string error;
  const std::string floppy = sandbox_.path("floppy.img");
  ASSERT_TRUE(make_fat_image(sandbox_, floppy, {"-f", "1440"}, "",
                             {{"SHELL.EXE", read_file(dos_program("SHELL.EXE"))},
                              {"DATA.TXT", "from the floppy\r\n"},
                              {"RUN.BAT",
                               "copy A:\\DATA.TXT C:\\QM\\FROMA.TXT\r\n"
                               "copy D:\\SUB\\CD.TXT C:\\QM\\FROMD.TXT\r\n"
                               "copy E:\\HD.TXT C:\\QM\\FROME.TXT\r\n"
                               "copy A:\\DATA.TXT A:\\COPY.TXT\r\n"
                               "copy A:\\DATA.TXT E:\\COPY.TXT\r\n"
                               "if exist A:\\COPY.TXT copy A:\\COPY.TXT C:\\QM\\A.TXT\r\n"
                               "if exist E:\\COPY.TXT copy E:\\COPY.TXT C:\\QM\\E.TXT\r\n"
                               "echo done>C:\\QM\\DONE.TXT\r\n"}},
                             &error))
      << error;
  const std::string hard_disk = sandbox_.path("hard.img");
  ASSERT_TRUE(make_fat_image(sandbox_, hard_disk, {"-T", "32768", "-h", "4", "-s", "32", "-c", "1"},
                             "", {{"HD.TXT", "from the hard disk\r\n"}}, &error))
      << error;
  const std::string hard_disk_before = read_file(hard_disk);
  const std::string iso = sandbox_.path("cd.iso");
  ASSERT_TRUE(make_iso_image(sandbox_, iso, "CD", {{"SUB/CD.TXT", "from the CD\r\n"}}, &error))
      << error;
  sandbox_.write("cd.bin", raw_cd_sectors(read_file(iso), 1));
  for (const char* cd : {"cd.iso", "cd.bin"}) {
    SCOPED_TRACE(cd);
    const std::string floppy_before = read_file(floppy);
    const std::string cd_before = sandbox_.read(cd);
    sandbox_.env["DOS_DRIVE_A"] = floppy;
    sandbox_.env["DOS_DRIVE_D"] = sandbox_.path(cd);
    sandbox_.env["DOS_DRIVE_E"] = hard_disk;
    const RunResult result = command("A:\\SHELL.EXE A:\\RUN.BAT");
    EXPECT_EQ(result.status, 0) << result.err;
    // Copies onto the images failed: they are write-protected disks.
    EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{
                                         {"DONE.TXT", "done\r\n"},
                                         {"FROMA.TXT", "from the floppy\r\n"},
                                         {"FROMD.TXT", "from the CD\r\n"},
                                         {"FROME.TXT", "from the hard disk\r\n"}}));
    EXPECT_EQ(read_file(floppy), floppy_before);
    EXPECT_EQ(read_file(hard_disk), hard_disk_before);
    EXPECT_EQ(sandbox_.read(cd), cd_before);
    EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
    fs::remove_all(sandbox_.path("c/QM"));
    fs::create_directory(sandbox_.path("c/QM"));
  }
}

// A DOS program from a disk reaches nothing of the host beyond its drives:
// DOSBox's own MOUNT is refused, links that lead out of a folder disk lead
// nowhere, and what it leaves in the run's own folder goes with it.
TEST_F(DosProgramTest, DosBoxShowsTheProgramItsDrivesAlone) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  sandbox_.write("outside/SECRET.TXT", "secret");
  fs::copy_file(dos_program("SHELL.EXE"), sandbox_.path("disk1/SHELL.EXE"));
  ASSERT_EQ(symlink("../outside", sandbox_.path("disk1/LINK").c_str()), 0);
  ASSERT_EQ(symlink(sandbox_.path("outside").c_str(), sandbox_.path("disk1/ABS").c_str()), 0);
  ASSERT_EQ(symlink("../../outside", sandbox_.path("c/QM/OUT").c_str()), 0);
  sandbox_.write("disk1/ESC.BAT",
                 "mount e " + sandbox_.path("outside") + "\r\n"
                 "mount e /\r\n"
                 "imgmount e " + sandbox_.path("outside/SECRET.TXT") + "\r\n"
                 "copy A:\\LINK\\SECRET.TXT C:\\QM\\LINKED.TXT\r\n"
                 "copy A:\\ABS\\SECRET.TXT C:\\QM\\ABS.TXT\r\n"
                 "copy C:\\QM\\OUT\\SECRET.TXT C:\\QM\\OUT.TXT\r\n"
                 "md Y:\\LEFT\r\n"
                 "echo left behind>Y:\\LEFT\\BEHIND.TXT\r\n"
                 "echo done>C:\\QM\\DONE.TXT\r\n"
                 "echo written>C:\\QM\\OUT\\NEW.TXT\r\n"
                 "echo written>A:\\LINK\\NEW.TXT\r\n");
  const RunResult result = command("A:\\SHELL.EXE A:\\ESC.BAT");
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string refusal = "This operation is not permitted in secure mode.";
  size_t refused = 0;
  for (size_t at = result.out.find(refusal); at != std::string::npos;
       at = result.out.find(refusal, at + refusal.size())) {
    ++refused;
  }
  EXPECT_EQ(refused, 3u) << result.out;
  // The batch file ran to its end, and nothing came in or went out.
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"DONE.TXT", "done\r\n"}}));
  EXPECT_EQ(entries_in(sandbox_.path("outside")), std::set<std::string>{"SECRET.TXT"});
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
}

// A program that DOSBox would not find, or would run with other arguments
// than asked, is refused before DOSBox starts; it never counts as run.
TEST_F(DosProgramTest, WhatDosBoxCannotRunAsAskedIsRefused) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  sandbox_.folder("z");
  sandbox_.env["DOS_DRIVE_Z"] = sandbox_.path("z");
  for (const char* path : {"disk1/LONGPROGRAM.EXE", "disk1/LONGFOLDERNAME/X.EXE", "disk1/W.EXE",
                           "disk1/WRITE0.DAT", "z/W.EXE"}) {
    fs::create_directories(fs::path(sandbox_.path(path)).parent_path());
    fs::copy_file(dos_program("WRITE0.EXE"), sandbox_.path(path));
  }
  sandbox_.folder("c/LONGFOLDERNAME");
  const std::string not_dos = " is no DOS name (8.3, no blanks or special characters)\n";
  struct Case {
    const char* line;
    const char* cwd;
    std::string err;
  };
  const Case cases[] = {
      {"A:\\LONGPROGRAM.EXE /eC:\\QM", "c",
       "Cannot run A:\\LONGPROGRAM.EXE in DOSBox: A:\\LONGPROGRAM.EXE" + not_dos},
      {"A:\\LONGFOLDERNAME\\X.EXE /eC:\\QM", "c",
       "Cannot run A:\\LONGFOLDERNAME\\X.EXE in DOSBox: A:\\LONGFOLDERNAME\\X.EXE" + not_dos},
      {"Z:\\W.EXE /eC:\\QM", "c",
       "Cannot run Z:\\W.EXE in DOSBox: Z:\\W.EXE is on drive Z:, which is DOSBox's own\n"},
      {"A:\\WRITE0.DAT /eC:\\QM", "c",
       "Cannot run A:\\WRITE0.DAT in DOSBox: DOS runs only .EXE and .COM files\n"},
      {"A:\\W.EXE", "c/LONGFOLDERNAME",
       "Cannot run A:\\W.EXE in DOSBox: the current directory C:\\LONGFOLDERNAME" + not_dos},
      {"A:\\W.EXE /eC:\\QM>NUL", "c",
       "Cannot run A:\\W.EXE in DOSBox: an argument holds \">\"\n"},
      {"A:\\W.EXE /eC:\\QM%PATH%", "c",
       "Cannot run A:\\W.EXE in DOSBox: an argument holds \"%\"\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = command(c.line, "", c.cwd);
    EXPECT_EQ(result.out, "Bad command or file name\n") << c.line;
    EXPECT_EQ(result.err, c.err) << c.line;
    EXPECT_EQ(result.status, 1) << c.line;
  }
  for (const auto& entry : fs::recursive_directory_iterator(sandbox_.path("c"))) {
    EXPECT_NE(entry.path().filename(), "WRITTEN.TXT") << entry.path();
  }
}

// A program that DOSBox cannot start although its name serves (here, one
// that asks for more memory than DOS has) leaves the errorlevel set before
// it: never a success.
TEST_F(DosProgramTest, AProgramDosBoxCannotStartFails) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  std::string program = read_file(dos_program("WRITE0.EXE"));
  program[0x0a] = '\xff';  // the minimum of extra paragraphs: all of memory
  program[0x0b] = '\xff';
  sandbox_.write("disk1/GREEDY.EXE", program);
  const RunResult result = command("A:\\GREEDY.EXE /eC:\\QM");
  EXPECT_NE(result.status, 0) << result.out << result.err;
  EXPECT_FALSE(sandbox_.exists("c/QM/WRITTEN.TXT"));
}

// Standard input is handed on as far as it has come: an input left open
// neither holds the program back until the time limit nor, endless, fills
// the memory.
TEST_F(DosProgramTest, InputLeftOpenOrEndlessIsHandedOnAsFarAsItCame) {
  NEED_DOS_PROGRAMS();
  NEED(DOSBOX_PROGRAM);
  fs::copy_file(dos_program("WRITE0.EXE"), sandbox_.path("disk1/WRITE0.EXE"));
  fs::copy_file(dos_program("SHELL.EXE"), sandbox_.path("disk1/SHELL.EXE"));
  sandbox_.env["DOS_PROGRAM_TIMEOUT"] = "60";
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  ASSERT_EQ(write(pipe_fds[1], "answer\n", 7), 7);
  const double start = monotonic_seconds();
  const pid_t open_pipe = start_command("A:\\WRITE0.EXE /eC:\\QM", pipe_fds[0]);
  int status = -1;
  while (waitpid(open_pipe, &status, WNOHANG) == 0 && monotonic_seconds() - start < 30) {
    usleep(20000);
  }
  const double seconds = monotonic_seconds() - start;
  close(pipe_fds[1]);
  waitpid(open_pipe, &status, 0);
  close(pipe_fds[0]);
  EXPECT_LT(seconds, 30) << "the program waited for the input to end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(sandbox_.read("c/QM/WRITTEN.TXT"), std::string(kWritten) + "answer\r\n");

  const int endless = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  const pid_t zeros = start_command("A:\\SHELL.EXE REM", endless);
  close(endless);
  ASSERT_EQ(waitpid(zeros, &status, 0), zeros);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries_in(sandbox_.path("tmp")), std::set<std::string>{});
}

// Without DOSBox, a DOS program that is no readable archive cannot run:
// the interpreter's message, and one line saying what is missing.
TEST_F(DosProgramTest, WithoutDosBoxTheMessageIsClear) {
  NEED_DOS_PROGRAMS();
  sandbox_.folder("empty");
  sandbox_.env["PATH"] = sandbox_.path("empty");
  fs::copy_file(dos_program("WRITE0.EXE"), sandbox_.path("disk1/WRITE0.EXE"));
  const RunResult result = command("A:\\WRITE0.EXE /eC:\\QM");
  EXPECT_EQ(result.out, "Bad command or file name\n");
  EXPECT_EQ(result.err, "Cannot run A:\\WRITE0.EXE: DOS programs need dosbox (Debian package dosbox)\n");
  EXPECT_NE(result.status, 0);
  EXPECT_FALSE(sandbox_.exists("c/QM/WRITTEN.TXT"));
}

}  // namespace
