// What the command interpreter takes from the machine it runs on, beyond
// system/system.h: choosing a drive, copying one file, finding and running
// programs. The host gives these over its drive layer (command/host/), the
// in-memory machine of the tests over its own drives (system/memory/); the
// interpreter itself (command/interpreter.h) is the same on both. Paths are
// DOS paths.
#ifndef COMMAND_PLATFORM_H_
#define COMMAND_PLATFORM_H_

#include <string>
#include <vector>

// Makes drive `letter` the current drive for what the interpreter does
// next; false when no drive has that letter.
bool select_drive(char letter);

enum class CopyStatus {
  kCopied,
  kSourceNotFound,   // no such file, a directory, an unmapped drive, or a path leaving it
  kSourceDenied,     // the file cannot be read
  kInvalidDrive,     // the destination's drive is not mapped
  kOntoItself,       // the destination is the source
  kDiskFull,
  kTargetDenied,     // the destination folder cannot be written, or the path leaves its drive
  kTargetFailed,     // any other failure to write the destination
};

// Copies the file `from` to `to`, or into `to` under its own name when `to`
// is a directory. What a failure leaves behind is the platform's: the host
// never leaves a truncated file nor a damaged old one (command/host/copy.cc).
CopyStatus copy_one_file(const std::string& from, const std::string& to);

// Sets `found` to the full DOS path of the plain file `dos_path` names and
// returns true; false when there is none (no such name, a folder, a path
// leaving its drive).
bool locate_file(const std::string& dos_path, std::string* found);

// Runs the program at `dos_path` (a path locate_file gave) with `arguments`
// (argument zero is set to the DOS path) in the current directory and
// waits for it. Returns its exit status, or -1 when it could not be started
// or was refused.
int run_program(const std::string& dos_path, const std::vector<std::string>& arguments);

#endif  // COMMAND_PLATFORM_H_
