// End-to-end tests of build/dos/INSTALL.EXE and of the DOS archive programs
// on a real DOS: DOSBox, whose DOS services and COMMAND.COM are not ours. The
// cases are the table of runs that every platform passes and those of DOS's
// own. Every case gets its own A: (a folder or a floppy image) and C:, and a
// batch file that runs A:\INSTALL.EXE (or an archive program) < answers >
// output and reads the status back; one DOSBox start runs all the cases in
// turn, without a screen and under a timeout.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/sfx.h"
#include "archive/sfx_command.h"
#include "tests/harness.h"
#include "tests/sfx_lines.h"
#include "tests/run_cases.h"

namespace fs = std::filesystem;

namespace {

const std::string kDosDir = DOS_BUILD_DIR;
const std::string kDisks = TEST_DISKS_DIR;
const char kListPath[] = "A:\\INSTALL.LST";

// A:'s disk: the sample's two disks copied into one folder, the sample's
// first disk as its floppy image, a folder of the case's own, or disk 1 of
// the set mkdisks makes of the sample product.
enum class Disk { kSampleFolder, kSampleImage, kOwnFolder, kMkdisksSet };

// What drive E: is, when a case has one.
enum class DriveE {
  kNone,
  kSmallFloppy,  // a 160 KB floppy image, too small for BIG.DAT
  kCdrom,        // a folder mounted as a CD-ROM drive: nothing can be written there
};

struct DosCase {
  DosCase(std::string what_, Disk disk_, std::map<std::string, std::string> a_,
          std::map<std::string, std::string> c_, std::string setup_, std::string answers_,
          int status_, std::string out_, std::map<std::string, std::string> c_after_,
          DriveE e_ = DriveE::kNone, std::string source_ = "")
      : what(std::move(what_)),
        disk(disk_),
        a(std::move(a_)),
        c(std::move(c_)),
        setup(std::move(setup_)),
        answers(std::move(answers_)),
        status(status_),
        out(std::move(out_)),
        c_after(std::move(c_after_)),
        e(e_),
        source(std::move(source_)) {}

  std::string what;
  Disk disk;
  std::map<std::string, std::string> a;  // files beside INSTALL.EXE on an own A:
  std::map<std::string, std::string> c;  // C: before; a name ending in "/" is a folder
  std::string setup;                     // batch lines before the run
  std::string answers;
  int status;
  std::string out;  // standard output, with \n for CR LF
  std::map<std::string, std::string> c_after;
  DriveE e;
  std::string source;  // the folder of INSTALL.EXE on an own A:
  // Whether c_after names every folder as host_tree does ("QM/"), or
  // describes C: as the shared table does (table_tree).
  bool folders_checked = true;
  // Whether A: must be as it was before the run (the shared table's cases).
  bool disk_unchanged = false;
  // The program line that the case runs in place of the installer.
  std::string command;
  // What E: holds before and after the run, as c and c_after; and the files
  // there with the read-only attribute, which only an image keeps.
  std::map<std::string, std::string> e_before;
  std::vector<std::string> e_read_only;
  std::map<std::string, std::string> e_after;
  // Whether the answers are typed on the keyboard (by KEYS.EXE: at most 15
  // keys, no blank) rather than redirected, and the rows of the screen
  // (from 0) that the run leaves, checked for a typed case.
  bool typed = false;
  std::map<int, std::string> screen;
};

// Standard output as DOS writes it.
std::string dos_lines(const std::string& text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

// A copy command and what DOSBox's COPY writes for it.
std::string copied(const std::string& from_directory, const std::string& to_directory,
                   const std::string& name) {
  return "copy " + from_directory + name + " " + to_directory + name + "\n " + name +
         "\n   1 File(s) copied.\n";
}

const char kPromptLines[] = "\n\n";
const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
const char kErrorsNoted[] = "\n\nErrors noted. Installation not complete.\n";

// A file of the sample's disks, from whichever holds it.
std::string sample_file(const std::string& name) {
  const std::string on_disk1 = kDisks + "/disk1/" + name;
  return read_file(fs::exists(on_disk1) ? on_disk1 : kDisks + "/disk2/" + name);
}

const char kDataDiskPrompt[] =
    "A:\\ does not contain DATA.EXE. \nPlease change disks and strike any key; or ^C to cancel.\n";
const char kNoMoreInput[] = "\nNo more input: installation cancelled.\n";

// The members of the sample's archive, DATA.EXE, in their order.
const std::vector<std::string> kArchived = {"MAPS.DAT", "SOUNDS.DAT", "HELP.TXT"};

std::string archived_file(const std::string& name) {
  return read_file(std::string(SAMPLE_PRODUCT_DIR) + "/" + name);
}

// What an archive program writes for `names` extracted into `directory`,
// which DOS names in upper case.
std::string extracted(std::string directory, const std::vector<std::string>& names) {
  for (char& c : directory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string out;
  for (const std::string& name : names) out += "  Extracting " + directory + name + "\n";
  return out;
}

// What installing disk 1 of the sample into `directory` (as typed) writes.
std::string sample_disk1_out(const std::string& directory) {
  std::string out = kPromptLines;
  for (const char* name : {"README.TXT", "SETUP.EXE", "QM.BAT"}) {
    out += copied("A:\\", directory + "\\", name);
  }
  return out;
}

// What the sample installed into `directory` writes; `disk_prompt` is the
// prompt for disk 2 (none when both disks' files are on A:).
std::string sample_out(const std::string& directory, const std::string& disk_prompt = "") {
  std::string out = sample_disk1_out(directory) + disk_prompt;
  out += extracted(directory + "\\", kArchived);
  out += copied("A:\\", directory + "\\", "QM.EXE");
  return out + kFirstProduct;
}

// The archive's files below `folder` ("QM/"), and `others`.
std::map<std::string, std::string> archived_tree(const std::string& folder,
                                                 std::map<std::string, std::string> others = {}) {
  if (!folder.empty()) others[folder] = "";
  for (const std::string& name : kArchived) others[folder + name] = archived_file(name);
  return others;
}

// The members of the archive of the set that mkdisks makes of the sample
// product, in their order: all its files but the main program, in capitals.
const std::vector<std::string> kMkdisksArchived = {"HELP.TXT",   "MAPS.DAT",  "QM.BAT",
                                                   "README.TXT", "SETUP.EXE", "SOUNDS.DAT"};

// The sample product as that set installs it below `folder` ("QM/").
std::map<std::string, std::string> mkdisks_tree(const std::string& folder) {
  std::map<std::string, std::string> tree = {{folder, ""}};
  for (const std::string& name : kMkdisksArchived) tree[folder + name] = archived_file(name);
  tree[folder + "MSDOS.EXE"] = archived_file("QM.EXE");
  return tree;
}

// The files of disk 1 copied into `folder` ("QM/"), and `others`.
std::map<std::string, std::string> sample_disk1_tree(const std::string& folder,
                                                     std::map<std::string, std::string> others = {}) {
  others[folder] = "";
  for (const char* name : {"README.TXT", "SETUP.EXE", "QM.BAT"}) {
    others[folder + name] = sample_file(name);
  }
  return others;
}

std::map<std::string, std::string> sample_tree(const std::string& folder,
                                               std::map<std::string, std::string> others = {}) {
  others = archived_tree(folder, sample_disk1_tree(folder, others));
  others[folder + "MSDOS.EXE"] = sample_file("QM.EXE");
  return others;
}

// Every file and folder below `root`, folders with a trailing "/".
std::map<std::string, std::string> host_tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = read_file(entry.path().string());
    }
  }
  return tree;
}

// Everything below `root`, as the shared table describes a drive.
std::map<std::string, std::string> table_tree_at(const std::string& root) {
  std::vector<DriveEntry> entries;
  for (const auto& [path, content] : host_tree(root)) {
    const bool folder = path.back() == '/';
    entries.push_back({folder ? path.substr(0, path.size() - 1) : path, folder, content});
  }
  return table_tree(entries);
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// `out` with each copied-file mark replaced by what DOSBox's COPY writes:
// the name of the file it copies, and its count.
std::string with_dosbox_copied_lines(std::string out) {
  const std::string mark = kCopiedMark;
  for (size_t at; (at = out.find(mark)) != std::string::npos;) {
    const size_t line = out.rfind("\ncopy ", at - 1);
    const size_t command = line == std::string::npos ? 0 : line + 1;
    const std::string from = out.substr(command + 5, out.find(' ', command + 5) - command - 5);
    out.replace(at, mark.size(),
                " " + from.substr(from.rfind('\\') + 1) + "\n   1 File(s) copied.\n");
  }
  return out;
}

// A case of the table of runs that every platform passes, on an A: of its own.
DosCase from_run_table(const RunCase& run) {
  std::map<std::string, std::string> a = run_case_disk();
  if (run.has_list) a["INSTALL.LST"] = run.list;
  std::map<std::string, std::string> c;
  for (const auto& [path, content] : run.c_before) {
    std::string host = path;
    for (char& ch : host) ch = ch == '\\' ? '/' : ch;
    c[host] = content;
  }
  // A program that DOS's break ends has status 0.
  const int status = run.status == kEndedByBreak ? 0 : run.status;
  std::string setup;
  switch (run.machine) {
    case Machine::kUsual:
      break;
    case Machine::kNoComspec:
      setup = "set COMSPEC=";
      break;
    case Machine::kComspecNamesNoFile:
      setup = "set COMSPEC=C:\\NONE.COM";
      break;
    case Machine::kDos2:
      setup = "ver set 2 11";
      break;
  }
  DosCase dos(run.what, Disk::kOwnFolder, a, c, setup, dos_lines(run.answers), status,
              with_dosbox_copied_lines(run.out), run.c_after, DriveE::kNone, run.source);
  dos.folders_checked = false;
  dos.disk_unchanged = true;
  return dos;
}

const char kQuestion[] = "Press ENTER to accept this, or enter a different directory: ";

// The runs of the shared table that a Ctrl-C ends, typed on the keyboard,
// where DOS's own console input reads the keys: a Ctrl-C key is a break as
// soon as it is typed, also where DOS hands it on as a key (DOSBox). In the
// destination it shows on the question's row as a break shows, with
// nothing typed after it; the echo never goes to standard output.
std::vector<DosCase> typed_breaks() {
  std::vector<DosCase> table;
  for (const RunCase& run : run_cases()) {
    if (run.status != kEndedByBreak) continue;
    DosCase dos = from_run_table(run);
    dos.what += ", typed on the keyboard";
    dos.answers = run.answers;
    dos.typed = true;
    const size_t enter = run.answers.find('\n');
    const size_t ctrl_c = run.answers.find('\x03');
    if (ctrl_c < enter) dos.screen[8] = kQuestion + run.answers.substr(0, ctrl_c) + "^C";
    table.push_back(dos);
  }
  DosCase mended("a destination mended with Escape and Backspace on the keyboard",
                 Disk::kOwnFolder, {{"INSTALL.LST", "Quelmara\r\nC:\\QM\r\n"}}, {}, "",
                 "D:\\W\x1b" "C:\\QX\bUEL\n", 1, std::string(kPromptLines) + kFirstProduct,
                 {{"QUEL/", ""}});
  mended.typed = true;
  mended.screen[8] = kQuestion + std::string("C:\\QUEL");
  table.push_back(mended);
  return table;
}

// The words KEYS.EXE types `answers` with: Enter for a line's end, "^" and
// its letter for a control key.
std::string keys_for(const std::string& answers) {
  std::string keys;
  for (const char c : answers) {
    EXPECT_TRUE(c != ' ' && c != '^') << "KEYS.EXE cannot type " << answers;
    if (c == '\n') {
      keys += "^M";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      keys += '^';
      keys += static_cast<char>(c + 0x40);
    } else {
      keys += c;
    }
  }
  return keys;
}

// The rows of a screen written by KEYS.EXE.
std::vector<std::string> screen_rows(const std::string& screen) {
  std::vector<std::string> rows;
  for (size_t start = 0, end; (end = screen.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    rows.push_back(screen.substr(start, end - start));
  }
  return rows;
}

// A member of a DOS archive program made here, with any name.
struct Member {
  std::string name;
  char type;  // 'f' file, 'd' folder, 'l' symbolic link
  std::string data = "";
  int64_t uid = 0;
};

// A DOS archive program made as mksfx makes one, with `members`.
std::string dos_archive(const std::vector<Member>& members) {
  Sandbox box;
  std::string error;
  const bool made = write_self_extractor(
      kDosDir + "/SFXSTUB.EXE", box.path("DATA.EXE"),
      [&](struct archive* writer) {
        bool ok = true;
        for (const Member& m : members) {
          struct archive_entry* entry = archive_entry_new();
          archive_entry_set_pathname(entry, m.name.c_str());
          archive_entry_set_filetype(entry, m.type == 'd'   ? AE_IFDIR
                                            : m.type == 'l' ? AE_IFLNK
                                                            : AE_IFREG);
          if (m.type == 'l') archive_entry_set_symlink(entry, "C:\\AUTOEXEC.BAT");
          archive_entry_set_perm(entry, 0644);
          archive_entry_set_uid(entry, m.uid);
          archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
          ok = ok && archive_write_header(writer, entry) == ARCHIVE_OK &&
               (m.data.empty() || archive_write_data(writer, m.data.data(), m.data.size()) ==
                                      static_cast<la_ssize_t>(m.data.size()));
          archive_entry_free(entry);
        }
        return ok;
      },
      &error);
  EXPECT_TRUE(made) << error;
  return read_file(box.path("DATA.EXE"));
}

// The sample's DATA.EXE, which is the stub and a ZIP archive, spoiled as
// `spoil` says: a byte of its first member's deflated data flipped, cut
// short of its end record, or its first central header's signature
// changed.
enum class Spoil { kMemberData, kTruncated, kCentralDirectory };
std::string damaged_sample_archive(Spoil spoil = Spoil::kMemberData) {
  std::string program = sample_file("DATA.EXE");
  const size_t stub_size = read_file(kDosDir + "/SFXSTUB.EXE").size();
  const auto number = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(program[at])) |
           static_cast<size_t>(static_cast<unsigned char>(program[at + 1])) << 8;
  };
  switch (spoil) {
    case Spoil::kMemberData:
      // 30 bytes of local header, the name and the extra field, then data.
      program[stub_size + 30 + number(stub_size + 26) + number(stub_size + 28) + 1000] ^= 1;
      break;
    case Spoil::kTruncated:
      program.resize(program.size() - 10);
      break;
    case Spoil::kCentralDirectory:
      program[program.rfind(std::string("PK\x01\x02", 4)) + 2] ^= 1;
      break;
  }
  return program;
}

// A case that runs `command` from the batch file, with `files` beside
// INSTALL.EXE on A:.
DosCase archive_case(const std::string& what, std::map<std::string, std::string> files,
                     std::map<std::string, std::string> c, const std::string& setup,
                     const std::string& command, int status, const std::string& out,
                     std::map<std::string, std::string> c_after) {
  DosCase dos(what, Disk::kOwnFolder, std::move(files), std::move(c), setup, "", status, out,
              std::move(c_after));
  dos.command = command;
  return dos;
}

// An archive program asked to list (/l), test (/t) or help (/?): it writes
// nothing, and answers as the host's programs do.
std::vector<DosCase> archive_look_cases() {
  const std::string data = sample_file("DATA.EXE");
  std::string listing;
  for (const std::string& name : kArchived) listing += file_member_line(archived_file(name), name);
  const std::map<std::string, std::string> old_maps = {{"QM/", ""}, {"QM/MAPS.DAT", "old maps"}};
  const auto look = [](const std::string& what, const std::string& program,
                       std::map<std::string, std::string> c, const std::string& arguments,
                       int status, const std::string& out) {
    return archive_case(what, {{"DATA.EXE", program}}, c, "", "A:\\DATA.EXE " + arguments, status,
                        out, c);
  };
  return {
      look("the sample's archive listed", data, old_maps, "/l", 0, listing),
      look("the sample's archive tested, the switch in capitals", data, old_maps, "/T", 0,
           listing + "The archive is intact.\n"),
      look("a damaged archive tested", damaged_sample_archive(), old_maps, "/t", 1,
           "Damaged archive A:\\DATA.EXE\n"),
      look("a damaged archive listed: its first member's data fails the list", damaged_sample_archive(),
           old_maps, "/l", 1, "Damaged archive A:\\DATA.EXE\n"),
      look("an archive with a name that is no DOS name, tested",
           dos_archive({{"GOOD.TXT", 'f', "good"}, {"LONGNAME9.TXT", 'f', "long"}}), {}, "/t", 1,
           "Refused LONGNAME9.TXT: it is not a DOS name\n"),
      look("folders listed", dos_archive({{"DOCS/", 'd'}, {"DOCS/READ.ME", 'f', "read me"}}), {},
           "/l", 0, "     <DIR>            DOCS\\\n" + file_member_line("read me", "DOCS/READ.ME")),
      look("the help", data, {}, "/?", 0, "Usage: A:\\DATA.EXE" + std::string(kSfxHelp) + "\n"),
      look("a list beside a target", data, {}, "/l /eC:\\", 1, "Invalid parameter - /l\n"),
  };
}

// The archive programs of DOS, run alone and by the installer.
std::vector<DosCase> archive_cases() {
  const std::string data = sample_file("DATA.EXE");
  const std::string damaged = damaged_sample_archive();
  const std::map<std::string, std::string> old_maps = {{"QM/", ""}, {"QM/MAPS.DAT", "old maps"}};
  const std::string extract_qm = "A:\\DATA.EXE /eC:\\QM";
  const auto refused = [&](const std::string& what, const std::vector<Member>& members,
                           const std::string& line) {
    return archive_case(what, {{"DATA.EXE", dos_archive(members)}}, {{"QM/", ""}}, "",
                        extract_qm, 1, line + "\n", {{"QM/", ""}});
  };
  // clang-format off
  std::vector<DosCase> table = {
      archive_case("the sample's archive alone, into a folder named in lower case",
                   {{"DATA.EXE", data}}, {{"QM/", ""}, {"QM/HELP.TXT", "old help"}}, "",
                   "A:\\DATA.EXE /ec:\\qm", 0, extracted("C:\\QM\\", kArchived),
                   archived_tree("QM/")),
      archive_case("the sample's archive alone, into the current directory, the root",
                   {{"DATA.EXE", data}}, {}, "c:", "A:\\DATA.EXE", 0,
                   extracted("C:\\", kArchived), archived_tree("")),
      archive_case("folders, a name that starts with ./ and an empty file",
                   {{"DATA.EXE", dos_archive({{"DOCS/", 'd'},
                                              {"DOCS/SUB/READ.ME", 'f', "read me"},
                                              {"./OWNED.TXT", 'f', "owned", 10000000},
                                              {"EMPTY.TXT", 'f'}})}},
                   {{"QM/", ""}, {"QM/DOCS/", ""}}, "", extract_qm, 0,
                   "  Extracting C:\\QM\\DOCS\\SUB\\READ.ME\n  Extracting C:\\QM\\OWNED.TXT\n"
                   "  Extracting C:\\QM\\EMPTY.TXT\n",
                   {{"QM/", ""}, {"QM/DOCS/", ""}, {"QM/DOCS/SUB/", ""},
                    {"QM/DOCS/SUB/READ.ME", "read me"}, {"QM/OWNED.TXT", "owned"},
                    {"QM/EMPTY.TXT", ""}}),
      archive_case("a damaged archive: nothing is written, the older file stays",
                   {{"DATA.EXE", damaged}}, old_maps, "", extract_qm, 1,
                   "Damaged archive A:\\DATA.EXE\n", old_maps),
      archive_case("a damaged central directory: nothing is written",
                   {{"DATA.EXE", damaged_sample_archive(Spoil::kCentralDirectory)}}, old_maps, "",
                   extract_qm, 1, "Damaged archive A:\\DATA.EXE\n", old_maps),
      archive_case("an archive cut short: its end record is gone, nothing is written",
                   {{"DATA.EXE", damaged_sample_archive(Spoil::kTruncated)}}, old_maps, "",
                   extract_qm, 1, "No archive in A:\\DATA.EXE\n", old_maps),
      archive_case("a damaged archive run by the installer, though DOSBox's COMMAND.COM /c "
                   "hands back no status",
                   {{"INSTALL.LST", "Q\r\nC:\\QM\r\n*DATA.EXE\r\n"}, {"DATA.EXE", damaged}},
                   old_maps, "", "", 255,
                   std::string(kPromptLines) + "Damaged archive A:\\DATA.EXE\n"
                       "Error extracting archive...\n" + kErrorsNoted,
                   old_maps),
      archive_case("the sample's archive run by the installer",
                   {{"INSTALL.LST", "Q\r\nC:\\QM\r\n*DATA.EXE\r\n"}, {"DATA.EXE", data}},
                   {}, "", "", 1,
                   std::string(kPromptLines) + extracted("C:\\QM\\", kArchived) + kFirstProduct,
                   archived_tree("QM/")),
      archive_case("an archive program that EXEC cannot start, an empty file",
                   {{"INSTALL.LST", "Q\r\nC:\\QM\r\n*DATA.EXE\r\n"}, {"DATA.EXE", ""}},
                   {}, "", "", 255,
                   std::string(kPromptLines) + "Error extracting archive...\n" + kErrorsNoted,
                   {{"QM/", ""}}),
      archive_case("a batch file as archive entry, which EXEC cannot run: the interpreter runs it",
                   {{"INSTALL.LST", "Q\r\nC:\\QM\r\n*SETUP.BAT\r\n"},
                    {"SETUP.BAT", "@echo off\r\necho batch %1\r\n"}},
                   {}, "", "", 1, std::string(kPromptLines) + "batch /eC:\\QM\n" + kFirstProduct,
                   {{"QM/", ""}}),
      archive_case("no archive after the stub", {{"DATA.EXE", read_file(kDosDir + "/SFXSTUB.EXE")}},
                   {{"QM/", ""}}, "", extract_qm, 1, "No archive in A:\\DATA.EXE\n", {{"QM/", ""}}),
      archive_case("another parameter", {{"DATA.EXE", data}}, {}, "", "A:\\DATA.EXE /x", 1,
                   "Invalid parameter - /x\n", {}),
      archive_case("a missing target", {{"DATA.EXE", data}}, {}, "", "A:\\DATA.EXE /eC:\\NONE", 1,
                   "Invalid directory - C:\\NONE\n", {}),
      archive_case("a target on a drive that is not there", {{"DATA.EXE", data}}, {}, "",
                   "A:\\DATA.EXE /eQ:\\QM", 1, "Invalid drive specification - Q:\\QM\n", {}),
      refused("a member that leads outside, after a good one: nothing is written",
              {{"GOOD.TXT", 'f', "good"}, {"../EVIL.TXT", 'f', "evil"}},
              "Refused ../EVIL.TXT: it leads outside C:\\QM"),
      refused("a member that climbs out through a folder",
              {{"DOCS/../../EVIL.TXT", 'f', "evil"}},
              "Refused DOCS/../../EVIL.TXT: it leads outside C:\\QM"),
      refused("a member with a drive", {{"C:\\EVIL.TXT", 'f', "evil"}},
              "Refused C:\\EVIL.TXT: it leads outside C:\\QM"),
      refused("a member from the root", {{"/EVIL.TXT", 'f', "evil"}},
              "Refused /EVIL.TXT: it leads outside C:\\QM"),
      refused("a symbolic link", {{"LINK.TXT", 'l'}},
              "Refused LINK.TXT: it is not a file or folder"),
      refused("a device's name", {{"CON", 'f', "to the screen"}},
              "Refused CON: it is not a DOS name"),
      refused("a name DOS would cut", {{"LONGNAME9.TXT", 'f', "long"}},
              "Refused LONGNAME9.TXT: it is not a DOS name"),
      archive_case("a folder where a member's file goes: the files before it stay, no new file "
                   "is left",
                   {{"DATA.EXE", data}}, {{"QM/", ""}, {"QM/HELP.TXT/", ""}}, "", extract_qm, 1,
                   extracted("C:\\QM\\", {"MAPS.DAT", "SOUNDS.DAT"}) +
                       "Cannot extract HELP.TXT: it cannot replace what is there\n",
                   {{"QM/", ""}, {"QM/HELP.TXT/", ""}, {"QM/MAPS.DAT", archived_file("MAPS.DAT")},
                    {"QM/SOUNDS.DAT", archived_file("SOUNDS.DAT")}}),
  };
  // clang-format on
  DosCase full_disk = archive_case(
      "a full disk: the file that does not fit is not left behind",
      {{"DATA.EXE", dos_archive({{"SMALL.TXT", 'f', "small"},
                                 {"BIG.DAT", 'f', std::string(200000, 'B')}})}},
      {}, "", "A:\\DATA.EXE /eE:\\", 1,
      "  Extracting E:\\SMALL.TXT\nInsufficient disk space\n", {});
  full_disk.e = DriveE::kSmallFloppy;
  full_disk.e_after = {{"SMALL.TXT", "small"}};
  table.push_back(full_disk);
  for (const DosCase& look : archive_look_cases()) table.push_back(look);
  return table;
}

// A case that installs `list` (after the title and E:\QM) from its own A:,
// which holds `files` too, onto drive E: of the kind `e`, which holds
// `e_before` (with `e_read_only` read-only).
DosCase e_case(const std::string& what, DriveE e, const std::string& list,
               std::map<std::string, std::string> files,
               std::map<std::string, std::string> e_before,
               std::vector<std::string> e_read_only, int status, const std::string& out,
               std::map<std::string, std::string> e_after) {
  files["INSTALL.LST"] = "Q\r\nE:\\QM\r\n" + list;
  DosCase dos(what, Disk::kOwnFolder, std::move(files), {}, "", "\r\n", status, out, {}, e);
  dos.e_before = std::move(e_before);
  dos.e_read_only = std::move(e_read_only);
  dos.e_after = std::move(e_after);
  return dos;
}

// Copies onto an older file, or where a copy fails: a copy counts only
// when the new file is complete; the older file is set aside first, put
// back on a failure and removed after a success, and what a failed copy
// left is removed.
std::vector<DosCase> copy_cases() {
  const std::string big(200000, 'B');
  const std::string copy_readme = "copy A:\\README.TXT E:\\QM\\README.TXT\n";
  const std::map<std::string, std::string> older_readme = {{"QM/", ""},
                                                           {"QM/README.TXT", "old one\r\n"}};
  // clang-format off
  std::vector<DosCase> table = {
      e_case("a full disk: what the copy wrote is not left, the next copy fits",
             DriveE::kSmallFloppy, "+BIG.DAT\r\n+QM.EXE\r\n",
             {{"BIG.DAT", big}, {"QM.EXE", "program"}}, {}, {}, 255,
             std::string(kPromptLines) + copied("A:\\", "E:\\QM\\", "BIG.DAT") +
                 "Error copying file...\n" + copied("A:\\", "E:\\QM\\", "QM.EXE") +
                 kErrorsNoted,
             {{"QM/", ""}, {"QM/QM.EXE", "program"}}),
      e_case("a full disk over an older file, which DOS's COPY empties first: it stays whole",
             DriveE::kSmallFloppy, "+BIG.DAT\r\n+QM.EXE\r\n",
             {{"BIG.DAT", big}, {"QM.EXE", "program"}},
             {{"QM/", ""}, {"QM/BIG.DAT", "older"}, {"QM/QM.EXE", "old program"}}, {}, 255,
             std::string(kPromptLines) + copied("A:\\", "E:\\QM\\", "BIG.DAT") +
                 "Error copying file...\n" + copied("A:\\", "E:\\QM\\", "QM.EXE") +
                 kErrorsNoted,
             {{"QM/", ""}, {"QM/BIG.DAT", "older"}, {"QM/QM.EXE", "program"}}),
      e_case("a read-only older file: DOSBox's DOS renames and deletes it, so it is replaced",
             DriveE::kSmallFloppy, "+README.TXT\r\n", {{"README.TXT", "read me\r\n"}},
             older_readme, {"QM/README.TXT"}, 1,
             std::string(kPromptLines) + copied("A:\\", "E:\\QM\\", "README.TXT") + kFirstProduct,
             {{"QM/", ""}, {"QM/README.TXT", "read me\r\n"}}),
      e_case("an older file as long as the new one on a CD, where COPY fails: no copy is made",
             DriveE::kCdrom, "+README.TXT\r\n", {{"README.TXT", "read me\r\n"}}, older_readme, {},
             255, std::string(kPromptLines) + copy_readme + "Error copying file...\n" + kErrorsNoted,
             older_readme),
  };
  // clang-format on
  DosCase nothing("an interpreter that does nothing, over an older file as long as the new one",
                  Disk::kOwnFolder,
                  {{"INSTALL.LST", "Q\r\nC:\\QM\r\n+README.TXT\r\n"},
                   {"README.TXT", "read me\r\n"},
                   {"NOTHING.COM", "\xc3"}},  // RET: back to the PSP's INT 20h, status 0
                  {{"QM/README.TXT", "old one\r\n"}}, "set COMSPEC=A:\\NOTHING.COM", "\r\n", 255,
                  std::string(kPromptLines) + "copy A:\\README.TXT C:\\QM\\README.TXT\n" +
                      "Error copying file...\n" + kErrorsNoted,
                  {{"QM/", ""}, {"QM/README.TXT", "old one\r\n"}});
  table.push_back(nothing);
  return table;
}

// The sample's archive as entry, from a folder deep on A: into one deep on
// C:, so that its command ("PROGRAM /eDESTINATION") has `length`
// characters: it runs only within the 121 an interpreter takes, though EXEC
// would take more.
DosCase long_archive_command(size_t length) {
  const std::string source = "D1234567\\D1234567\\D1234567\\D1234567\\D1234567\\D1234567\\D1234567";
  const std::string command_start = "A:\\" + source + "\\DATA.EXE /e";
  const std::string parents = "C:\\D1234567\\D1234567\\D1234567\\D1234567\\";
  const std::string destination =
      parents + std::string("D1234567").substr(0, length - command_start.size() - parents.size());
  std::string out = kPromptLines;
  std::map<std::string, std::string> c_after;
  if (length <= 121) {
    out += extracted(destination + "\\", kArchived) + kFirstProduct;
    for (const std::string& name : kArchived) {
      c_after[table_name(destination.substr(3) + "\\" + name)] = archived_file(name);
    }
  } else {
    out += "Error extracting archive...\n" + std::string(kErrorsNoted);
    c_after[table_name(destination.substr(3)) + "\\"] = "";
  }
  DosCase dos("an archive command of " + std::to_string(length) + " characters", Disk::kOwnFolder,
              {{"INSTALL.LST", "Q\r\nC:\\QM\r\n*DATA.EXE\r\n"}, {"DATA.EXE", sample_file("DATA.EXE")}},
              {{"D1234567/D1234567/D1234567/D1234567/", ""}}, "", destination + "\r\n",
              length <= 121 ? 1 : 255, out, c_after, DriveE::kNone, source);
  dos.folders_checked = false;
  return dos;
}

// "/?" as DOS programs take it, with a blank or without: the help on
// standard output, status 0, and nothing installed.
std::vector<DosCase> help_cases() {
  const std::string help =
      "Installs a product from its distribution disks onto a hard disk: reads the\n"
      "list file INSTALL.LST beside INSTALL on the first disk, asks for the\n"
      "destination directory, copies and unpacks the product's files there, and\n"
      "asks for each further disk when a file is not on the one in its drive.\n"
      "\n"
      "INSTALL [/?]\n"
      "\n"
      "  /?  Shows this help; nothing is installed.\n"
      "\n"
      "Start it from the product's first disk: A:\\INSTALL.\n"
      "\n"
      "Exit status: 1 when the installation completed, 255 after any failure\n"
      "(nothing or not everything installed), 0 after this help.\n";
  std::vector<DosCase> table;
  for (const char* command : {"A:\\INSTALL.EXE /?", "A:\\INSTALL/?"}) {
    DosCase dos(std::string("the help: ") + command, Disk::kSampleFolder, {}, {}, "", "\r\n", 0,
                help, {});
    dos.command = command;
    table.push_back(dos);
  }
  return table;
}

std::vector<DosCase> cases() {
  const std::string title_and_qm = "Quelmara\r\nC:\\QM\r\n";
  const std::string disk_prompt =
      "A:\\ does not contain NOWHERE.TXT. \nPlease change disks and strike any key; or ^C to "
      "cancel.\n";
  const std::string deep_source = "A:\\D1234567\\D1234567\\D1234567\\D1234567\\D1234567\\";
  const std::string deep_destination = "C:\\D1234567\\D1234567\\D1234567\\D1234567\\D123456";
  // One case a paragraph, its fields in the order of DosCase.
  // clang-format off
  std::vector<DosCase> table = {
      {"the sample from a folder, Enter", Disk::kSampleFolder, {}, {{"QM/QMOLD.CFG", "old"}}, "",
       "\r\n", 1, sample_out("C:\\QM"), sample_tree("QM/")},
      {"the sample from a folder, a typed destination", Disk::kSampleFolder, {}, {{"GAMES/", ""}},
       "", "c:\\games\\qm\r\n", 1, sample_out("c:\\games\\qm"),
       sample_tree("GAMES/QM/", {{"GAMES/", ""}})},
      {"the sample's first floppy image over an older installation, no key for disk 2",
       Disk::kSampleImage, {}, {{"QM/QMOLD.CFG", "old"}, {"QM/MSDOS.EXE", "older version"}}, "",
       "\r\n", 255, sample_disk1_out("C:\\QM") + kDataDiskPrompt + kNoMoreInput,
       sample_disk1_tree("QM/", {{"QM/MSDOS.EXE", "older version"}})},
      {"the sample's first floppy image, a typed destination, no key for disk 2",
       Disk::kSampleImage, {}, {}, "", "C:\\QUEL\r\n", 255,
       sample_disk1_out("C:\\QUEL") + kDataDiskPrompt + kNoMoreInput, sample_disk1_tree("QUEL/")},
      {"the sample product from the set mkdisks makes of it", Disk::kMkdisksSet, {}, {}, "", "\r\n", 1,
       std::string(kPromptLines) + copied("A:\\", "C:\\QM\\", "QM.EXE") +
           extracted("C:\\QM\\", kMkdisksArchived) + kFirstProduct,
       mkdisks_tree("QM/")},
      {"a folder for a list file", Disk::kOwnFolder, {{"INSTALL.LST/", ""}}, {}, "", "\r\n", 255,
       std::string("Error opening file: ") + kListPath + "\n", {}},
      {"a typed destination mended with Escape and Backspace", Disk::kOwnFolder,
       {{"INSTALL.LST", title_and_qm}}, {}, "", "D:\\WRONG\x1b" "C:\\QX\bUEL\r\n", 1,
       std::string(kPromptLines) + kFirstProduct, {{"QUEL/", ""}}},
      {"a disk prompt answered 500 times: the heap takes back what each round used",
       Disk::kOwnFolder, {{"INSTALL.LST", title_and_qm + "+NOWHERE.TXT\r\n"}}, {}, "",
       "\r\n" + std::string(500, 'x'), 255,
       std::string(kPromptLines) + repeated(disk_prompt, 501) +
           "\nNo more input: installation cancelled.\n",
       {{"QM/", ""}}},
      {"a 64 KiB title line", Disk::kOwnFolder,
       {{"INSTALL.LST", std::string(65536, 'T') + "\r\nC:\\QM\r\n"}}, {}, "", "\r\n", 1,
       std::string(kPromptLines) + kFirstProduct, {{"QM/", ""}}},
      {"a NUL inside the destination, which DOS would take for its end", Disk::kOwnFolder,
       {{"INSTALL.LST", std::string("Q\r\nC:\\Q\0M\r\n", 11)}}, {}, "", "\r\n", 255,
       std::string(kPromptLines) + "Invalid destination. Cannot install there.\n", {}},
      {"a copy command longer than a command tail", Disk::kOwnFolder,
       {{"INSTALL.LST", "Q\r\nC:\\QM\r\n+FIRST12.TXT\r\n+FIRST1.TXT\r\n+QM.EXE\r\n"},
        {"FIRST12.TXT", "12"},
        {"FIRST1.TXT", "1"},
        {"QM.EXE", "program"}},
       {{"D1234567/D1234567/D1234567/D1234567/", ""}}, "", deep_destination + "\r\n", 255,
       // "copy FROM TO": 123 characters for FIRST12.TXT, 121 for FIRST1.TXT.
       std::string(kPromptLines) + "copy " + deep_source + "FIRST12.TXT " + deep_destination +
           "\\FIRST12.TXT\nError copying file...\n" +
           copied(deep_source, deep_destination + "\\", "FIRST1.TXT") +
           copied(deep_source, deep_destination + "\\", "QM.EXE") + kErrorsNoted,
       {{"D1234567/", ""},
        {"D1234567/D1234567/", ""},
        {"D1234567/D1234567/D1234567/", ""},
        {"D1234567/D1234567/D1234567/D1234567/", ""},
        {"D1234567/D1234567/D1234567/D1234567/D123456/", ""},
        {"D1234567/D1234567/D1234567/D1234567/D123456/FIRST1.TXT", "1"},
        {"D1234567/D1234567/D1234567/D1234567/D123456/QM.EXE", "program"}},
       DriveE::kNone, "D1234567\\D1234567\\D1234567\\D1234567\\D1234567"},
  };
  // clang-format on
  for (const DosCase& copy : copy_cases()) table.push_back(copy);
  table.push_back(long_archive_command(121));
  table.push_back(long_archive_command(122));
  for (const DosCase& help : help_cases()) table.push_back(help);
  for (const RunCase& run : run_cases()) table.push_back(from_run_table(run));
  for (const DosCase& typed : typed_breaks()) table.push_back(typed);
  for (const DosCase& archive : archive_cases()) table.push_back(archive);
  return table;
}

// The two-digit name of a case's folder and files.
std::string case_id(size_t number) { return (number < 10 ? "0" : "") + std::to_string(number); }

// Writes `files` below `folder` of the sandbox; a name ending in "/" is a folder.
void write_files(const Sandbox& box, const std::string& folder,
                 const std::map<std::string, std::string>& files) {
  box.folder(folder);
  for (const auto& [name, content] : files) {
    if (name.back() == '/') {
      box.folder(folder + "/" + name);
    } else {
      box.write(folder + "/" + name, content);
    }
  }
}

// Runs the mtools program at `program` with `arguments`.
RunResult run_mtools(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), fs::path(program).filename().string());
  Sandbox mtools;
  return mtools.run(program, arguments);
}

// Makes drive E: of case `id`, holding what the case puts there first;
// returns the line that mounts it.
std::string prepare_drive_e(const Sandbox& box, const DosCase& c, const std::string& id) {
  if (c.e == DriveE::kCdrom) {
    write_files(box, id + "/e", c.e_before);
    return "mount e " + id + "/e -t cdrom\n";
  }
  // A 160 KB floppy holds less than the 200000 bytes of BIG.DAT.
  const std::string image = box.path(id + "/E.IMG");
  std::vector<RunResult> made = {run_mtools(MFORMAT_PROGRAM, {"-f", "160", "-C", "-i", image, "::"})};
  for (const auto& [name, content] : c.e_before) {
    if (name.back() == '/') {
      made.push_back(run_mtools(MMD_PROGRAM, {"-i", image, "::/" + name.substr(0, name.size() - 1)}));
    } else {
      box.write(id + "/e-file", content);
      made.push_back(run_mtools(MCOPY_PROGRAM, {"-i", image, box.path(id + "/e-file"), "::/" + name}));
    }
  }
  for (const std::string& name : c.e_read_only) {
    made.push_back(run_mtools(MATTRIB_PROGRAM, {"-i", image, "+r", "::/" + name}));
  }
  for (const RunResult& step : made) EXPECT_EQ(step.status, 0) << step.err;
  return "imgmount e " + id + "/E.IMG -t floppy\n";
}

// Every file and folder on drive E: of case `id` after its run, as
// host_tree names them.
std::map<std::string, std::string> drive_e_tree(const Sandbox& box, const DosCase& c,
                                                const std::string& id) {
  if (c.e == DriveE::kCdrom) return host_tree(box.path(id + "/e"));
  const std::string copied_out = box.folder(id + "/e-after");
  // mcopy fails on an empty disk, which the tree then shows.
  run_mtools(MCOPY_PROGRAM, {"-s", "-i", box.path(id + "/E.IMG"), "::*", copied_out});
  return host_tree(copied_out);
}

// The drives, batch file and answers of case `number`; returns the lines of
// the master batch file that mount its drives and run it.
std::string prepare_case(const Sandbox& box, const DosCase& c, size_t number) {
  const std::string id = case_id(number);
  box.folder(id);
  std::string mounts;
  switch (c.disk) {
    case Disk::kSampleImage:
      fs::copy_file(kDisks + "/DISK1.IMG", box.path(id + "/DISK1.IMG"));
      mounts = "imgmount a " + id + "/DISK1.IMG -t floppy\n";
      break;
    case Disk::kSampleFolder:
      fs::copy(kDisks + "/disk1", box.folder(id + "/a"));
      fs::copy(kDisks + "/disk2", box.path(id + "/a"));
      mounts = "mount a " + id + "/a\n";
      break;
    case Disk::kMkdisksSet: {
      const RunResult made = box.run(TEST_BIN_DIR "/mkdisks",
                                     {"mkdisks", "--title", "Quelmara Sampler 1.0", "--dest", "C:\\QM",
                                      SAMPLE_PRODUCT_DIR, box.path(id + "/set")});
      EXPECT_EQ(made.status, 0) << made.err;
      mounts = "imgmount a " + id + "/set/DISK1.IMG -t floppy\n";
      break;
    }
    case Disk::kOwnFolder: {
      std::string source = c.source;
      for (char& ch : source) ch = ch == '\\' ? '/' : ch;
      write_files(box, id + "/a/" + source, c.a);
      fs::copy_file(kDosDir + "/INSTALL.EXE", box.path(id + "/a/" + source + "/INSTALL.EXE"));
      mounts = "mount a " + id + "/a\n";
      break;
    }
  }
  write_files(box, id + "/c", c.c);
  mounts += "mount c " + id + "/c\n";
  std::string unmounts = "mount -u a\nmount -u c\n";
  if (c.e != DriveE::kNone) {
    mounts += prepare_drive_e(box, c, id);
    unmounts += "mount -u e\n";
  }

  const std::string installer_path =
      "A:\\" + (c.source.empty() ? "" : c.source + "\\") + "INSTALL.EXE";
  box.write("d/C" + id + ".ANS", c.answers);
  const std::string program = c.command.empty() ? installer_path : c.command;
  const std::string run = c.typed ? "D:\\KEYS.EXE " + keys_for(c.answers) + " D:\\C" + id +
                                        ".SCR " + program
                                  : program + " < D:\\C" + id + ".ANS";
  std::string batch = "@echo off\n" + (c.setup.empty() ? "" : c.setup + "\n") + run +
                      " > D:\\C" + id + ".OUT\n";
  // Exactly one line for any status; a missing file means the program never
  // came back.
  const std::string status_file = "D:\\C" + id + ".RC";
  batch += "if not errorlevel 1 echo 0>>" + status_file + "\n";
  for (int status = 1; status < 255; ++status) {
    batch += "if errorlevel " + std::to_string(status) + " if not errorlevel " +
             std::to_string(status + 1) + " echo " + std::to_string(status) + ">>" + status_file +
             "\n";
  }
  batch += "if errorlevel 255 echo 255>>" + status_file + "\n";
  box.write("d/C" + id + ".BAT", dos_lines(batch));
  // What a case's own batch file may change is set back before it.
  return mounts + "set COMSPEC=Z:\\COMMAND.COM\nver set 5 0\ncall D:\\C" + id + ".BAT\nd:\n" +
         unmounts;
}

TEST(DosBox, InstallsAndFailsAsTheHostBuildDoes) {
  const std::vector<DosCase> table = cases();
  Sandbox box;
  box.folder("d");
  fs::copy_file(DOS_PROGRAMS_DIR "/KEYS.EXE", box.path("d/KEYS.EXE"));
  std::string master = "@echo off\n";
  std::vector<std::map<std::string, std::string>> disks_before;
  for (size_t i = 0; i < table.size(); ++i) {
    master += prepare_case(box, table[i], i);
    disks_before.push_back(table[i].disk_unchanged ? host_tree(box.path(case_id(i) + "/a"))
                                                   : std::map<std::string, std::string>{});
  }
  box.write("d/RUN.BAT", dos_lines(master));
  box.write("dosbox.conf", "[sdl]\noutput=surface\n[cpu]\ncycles=max\n");
  box.folder("home");
  box.env["HOME"] = box.path("home");
  box.env["SDL_VIDEODRIVER"] = "dummy";
  box.env["SDL_AUDIODRIVER"] = "dummy";
  const RunResult dosbox =
      box.run(DOSBOX_PROGRAM,
              {"dosbox", "-conf", box.path("dosbox.conf"), "-noconsole", "-c", "mount d d", "-c",
               "d:", "-c", "call RUN.BAT", "-c", "exit"},
              "", box.path(""), 20.0 + 2.0 * static_cast<double>(table.size()));
  EXPECT_FALSE(dosbox.timed_out) << "the first case without a status hung";

  for (size_t i = 0; i < table.size(); ++i) {
    const DosCase& c = table[i];
    SCOPED_TRACE(c.what);
    const std::string id = case_id(i);
    const std::string status = box.read("d/C" + id + ".RC");
    ASSERT_FALSE(status.empty()) << "no status: the program did not come back";
    EXPECT_EQ(status, std::to_string(c.status) + "\r\n");
    EXPECT_EQ(box.read("d/C" + id + ".OUT"), dos_lines(c.out));
    const std::string c_root = box.path(id + "/c");
    EXPECT_EQ(c.folders_checked ? host_tree(c_root) : table_tree_at(c_root), c.c_after);
    if (c.disk_unchanged) {
      EXPECT_EQ(host_tree(box.path(id + "/a")), disks_before[i])
          << "the distribution disk is never written";
    }
    if (c.e != DriveE::kNone) {
      EXPECT_EQ(drive_e_tree(box, c, id), c.e_after);
    }
    if (c.typed) {
      const std::vector<std::string> rows = screen_rows(box.read("d/C" + id + ".SCR"));
      ASSERT_EQ(rows.size(), 25u) << "no screen: KEYS.EXE could not run the program";
      for (const auto& [row, text] : c.screen) EXPECT_EQ(rows[row], text) << "row " << row;
    }
  }
}

// The sample installed across its two disks, as a user does: scripts/
// dosbox-install gives INSTALL.EXE its answers through a FIFO and, at the
// disk prompt, puts disk 2's files into A:'s folder and strikes the key.
// Without a key for disk 2, the end of the answers cancels at the prompt
// and only disk 1's files arrive. C: holds QM\QMOLD.CFG, which the list
// deletes from the destination.
TEST(DosBoxDisks, TheSampleInstallsAcrossItsTwoDisks) {
  const struct {
    std::string what;
    std::vector<std::string> disks;
    std::string answers;
    std::string status;
    std::string out;
    std::map<std::string, std::string> c_after;
  } cases[] = {
      {"from the images, the sample's answers",
       {kDisks + "/DISK1.IMG", kDisks + "/DISK2.IMG"},
       read_file(TEST_SAMPLE_DIR "/answers.txt"),
       "1",
       sample_out("C:\\QM", kDataDiskPrompt),
       sample_tree("QM/")},
      {"from the folders, a typed destination and no key",
       {kDisks + "/disk1", kDisks + "/disk2"},
       "c:\\quel\n",
       "255",
       sample_disk1_out("c:\\quel") + kDataDiskPrompt + kNoMoreInput,
       sample_disk1_tree("QUEL/", {{"QM/", ""}, {"QM/QMOLD.CFG", "old"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.write("answers.txt", c.answers);
    box.write("c/QM/QMOLD.CFG", "old");
    box.env["DOSBOX"] = DOSBOX_PROGRAM;
    std::vector<std::string> arguments = {"dosbox-install", box.path("work"), box.path("c"),
                                          box.path("answers.txt")};
    arguments.insert(arguments.end(), c.disks.begin(), c.disks.end());
    const RunResult run = box.run(DOSBOX_INSTALL, arguments, "", "", 150);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(box.read("work/d/STATUS.TXT"), c.status + "\r\n");
    EXPECT_EQ(box.read("work/d/OUT.TXT"), dos_lines(c.out));
    EXPECT_EQ(host_tree(box.path("c")), c.c_after);
  }
}

}  // namespace

// dosbox-install makes its WORK folder afresh, so it removes only a folder
// that is empty or that it made itself: a mistyped WORK, such as a folder
// of the user's, is refused before anything is touched.
TEST(DosBoxDisks, AWorkFolderItDidNotMakeIsKept) {
  Sandbox box;
  box.write("mine/LETTER.TXT", "keep me");
  const RunResult run =
      box.run(DOSBOX_INSTALL,
              {"dosbox-install", box.path("mine"), box.path("."), TEST_SAMPLE_DIR "/answers.txt",
               kDisks + "/DISK1.IMG"},
              "", "", 30);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("nor one dosbox-install made"), std::string::npos) << run.err;
  EXPECT_EQ(box.read("mine/LETTER.TXT"), "keep me");
}
