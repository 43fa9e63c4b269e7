// One table of whole installation runs, checked on every platform the
// installer builds for: the host programs, the DOS program in DOSBox, and
// the installer's logic alone on the in-memory system.
#ifndef TESTS_RUN_CASES_H_
#define TESTS_RUN_CASES_H_

#include <map>
#include <string>
#include <vector>

// Where a case's expected output has the interpreter's line for a file
// copied; each platform puts its own interpreter's text there.
constexpr char kCopiedMark[] = "{copied}\n";

// The status of a run ended by a break (Ctrl-C, or its byte in the
// answers), which each platform ends its own way: a host program by SIGINT,
// a DOS program with status 0 as DOS's own break, and the memory system
// records the break.
constexpr int kEndedByBreak = -1;

// What the machine is like besides its drives; each platform makes it so
// its own way (the environment, a batch line, the memory system's fields).
enum class Machine {
  kUsual,               // COMSPEC names the interpreter; DOS 5
  kNoComspec,           // COMSPEC is not set
  kComspecNamesNoFile,  // COMSPEC names a file that is not there
  kDos2,                // the system is DOS 2.11
};

struct RunCase {
  std::string what;
  bool has_list;                                // INSTALL.LST exists beside INSTALL.EXE
  std::string list;                             // its content
  std::string answers;                          // typed, lines ended by "\n"
  std::map<std::string, std::string> c_before;  // files on C: before the run
  std::string out;                              // standard output, lines ended by "\n"
  int status;
  // Files on C: afterwards and each empty folder as "NAME\" (see table_tree).
  std::map<std::string, std::string> c_after;
  // The folder of A: that holds INSTALL.EXE, its list and the disk's files
  // ("DISK1"); the root when empty.
  std::string source = "";
  Machine machine = Machine::kUsual;
};

// The files on disk A: besides the list file, beside INSTALL.EXE.
const std::map<std::string, std::string>& run_case_disk();

const std::vector<RunCase>& run_cases();

// `out` with kCopiedMark replaced by `copied` (a whole line with its end).
std::string with_copied_lines(const std::string& out, const std::string& copied);

// The path upper-cased, with '\' between names: how the table names files.
std::string table_name(const std::string& path);

// One file or folder of a drive, by its path below the root ('\' or '/'
// between names, in any letter case).
struct DriveEntry {
  std::string path;
  bool folder;
  std::string content;
};

// A drive as the table describes it: each file by its table_name with its
// content, and each folder that holds nothing as its table_name and "\"
// with no content. Two entries of one table name (a host tells letter case
// apart) give a further key "NAME, twice", which no table holds.
std::map<std::string, std::string> table_tree(const std::vector<DriveEntry>& entries);

#endif  // TESTS_RUN_CASES_H_
