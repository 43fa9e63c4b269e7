// The services the command interpreter takes from the system beyond the
// installer's: copying one file, and finding and running programs. Paths are
// DOS paths, resolved through the drive layer.
#ifndef COMMAND_HOST_INTERPRETER_H_
#define COMMAND_HOST_INTERPRETER_H_

#include <string>
#include <vector>

// True when drive `letter` is mapped to a host folder.
bool drive_is_mapped(char letter);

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
// is a directory, keeping its modification time. The copy has the source's
// permission bits without set-user-ID, set-group-ID or sticky bits, under
// the umask, and is always writable by its owner (as cp without -p, and as
// DOS COPY, which drops the read-only attribute). A source or destination
// that leaves its drive through a symbolic link is neither read nor
// written: kSourceNotFound, kTargetDenied. The copy is written under a
// temporary name beside the destination and renamed over it only when
// complete, so a failure (or a signal) leaves neither a truncated file nor a
// damaged old one.
CopyStatus copy_one_file(const std::string& from, const std::string& to);

// Finds a program as DOS does: `name` as given, then with .COM and .EXE
// when it has no extension, relative to the current directory unless it
// names a drive or starts at the root. Sets `dos_path` to the program's DOS
// path and returns true when found.
bool find_program(const std::string& name, std::string* dos_path);

// The environment variable that allows host programs on disks to run, when
// it is "1".
constexpr char kHostProgramsVariable[] = "DOS_HOST_PROGRAMS";

// Runs the program at `dos_path` with `arguments` (argument zero is set to
// the DOS path) in the current directory and waits for it: an archive
// appended to it is extracted natively, a DOS program runs in DOSBox, and a
// host program (or anything else) only when kHostProgramsVariable allows
// it, after a line on standard error saying so. Returns its exit status,
// or -1 when it could not be started or was refused.
int run_program(const std::string& dos_path, const std::vector<std::string>& arguments);

#endif  // COMMAND_HOST_INTERPRETER_H_
