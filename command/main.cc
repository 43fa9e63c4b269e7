// command.com: the command interpreter the installer hands its commands to,
// as COMMAND /C runs them (command/interpreter.h).
#include <initializer_list>
#include <string>

#include "command/interpreter.h"
#include "system/system.h"

namespace {

constexpr char kHelp[] =
    "Runs one command as DOS's COMMAND /C does, on the DOS drives that\n"
    "DOS_DRIVE_A to DOS_DRIVE_Z map to folders and disk images.\n"
    "\n"
    "Usage: command.com /c COMMAND\n"
    "       command.com /? | --help | --version\n"
    "\n"
    "COMMAND is a drive change (A:), COPY SOURCE TARGET of one file, or a\n"
    "program on a drive: a self-extracting archive is extracted natively, any\n"
    "other DOS program runs in DOSBox, and a host program only when\n"
    "DOS_HOST_PROGRAMS=1. Other characters (redirection, pipes) are plain text.\n"
    "\n"
    "Exit status: 0 when the command succeeded; 1 after the interpreter's own\n"
    "message (Bad command or file name, a COPY that failed); else the status\n"
    "of the program run.\n";

constexpr char kVersion[] = "command.com 1.0\n";

// Exact, case-sensitive comparison, so "/H" or "--HELP" is not taken as a request for help.
bool is_any_of(const std::string& argument, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (argument == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments, `first` is empty, which matches none of the names and falls through to the
  // usage message.
  const std::string first = argc > 1 ? argv[1] : "";
  if (is_any_of(first, {"/?", "-h", "--help", "--version"})) {
    // Help and version are answered before start_system, so they still work when it would fail; a
    // nonzero result from write_text gives status 1.
    return write_text(first == "--version" ? kVersion : kHelp) == 0 ? 0 : 1;
  }
  if (!start_system(argv[0])) return 1;
  // "/c" is matched in either case, and at least one word must follow it.
  if (argc < 3 || !same_ignoring_case(argv[1], "/c")) {
    console_write("Usage: command.com /c COMMAND\n");
    return 1;
  }
  // Started by hand from a shell, the command may arrive as several words.
  std::string line = argv[2];
  // Words are rejoined with single blanks, so the original spacing is lost; split_words would
  // treat any run of blanks as one separator anyway.
  for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
  return execute_command(line);
}
