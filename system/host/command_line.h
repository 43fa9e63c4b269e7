// The installer's command line on a host, read without touching anything:
// the disks to install from and the folder to install into, named there in
// place of the drive variables, and the requests for help and version.
#ifndef SYSTEM_HOST_COMMAND_LINE_H_
#define SYSTEM_HOST_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "system/system.h"

// What is wrong with a command line.
enum class CommandLineError {
  kNone,
  kUnknownOption,  // a word that starts with '-' before "--" and is no option
  kNoFolder,       // --into as the last word, without its folder
  kIntoTwice,      // --into given a second time
  kEmptyWord,      // an empty DISK or FOLDER, which would name the current folder
  kCheckWithout,   // --check without a DISK
  kCheckWithInto,  // --check and --into, which a check does not take
};

struct HostCommandLine {
  Startup request = Startup::kInstall;  // kRefused when `error` is set
  std::vector<std::string> disks;       // the DISKs, in their order
  std::string into;                     // the folder of --into; empty without it
  CommandLineError error = CommandLineError::kNone;
  std::string wrong_word;  // the word `error` is about

  // True when the command line names drives: the DISKs or --into.
  bool names_drives() const { return !disks.empty() || !into.empty(); }
};

// Reads `words`, the arguments after argument zero, in order: DISKs and
// "--into FOLDER" (or "--into=FOLDER") in any order, or "--check" and
// DISKs, "--" making every later word a DISK. --help or -h, and --version,
// end the reading with that request; a wrong word before them ends it with
// the error.
HostCommandLine read_host_command_line(const std::vector<std::string>& words);

// The line that tells what is wrong with `line`, and how to ask for help.
std::string describe_command_line_error(const HostCommandLine& line);

#endif  // SYSTEM_HOST_COMMAND_LINE_H_
