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

struct RunCase {
  const char* what;
  bool has_list;                                // A:\INSTALL.LST exists
  std::string list;                             // its content
  std::string answers;                          // typed, lines ended by "\n"
  std::map<std::string, std::string> c_before;  // files on C: before the run
  std::string out;                              // standard output, lines ended by "\n"
  int status;
  std::map<std::string, std::string> c_after;   // files on C: afterwards, upper case
};

// The files on disk A: besides the list file.
const std::map<std::string, std::string>& run_case_disk();

const std::vector<RunCase>& run_cases();

// `out` with kCopiedMark replaced by `copied` (a whole line with its end).
std::string with_copied_lines(const std::string& out, const std::string& copied);

// The path upper-cased, with '\' between names: how the table names files.
std::string table_name(const std::string& path);

#endif  // TESTS_RUN_CASES_H_
