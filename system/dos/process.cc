// The command interpreter, started with EXEC and waited for.
#include <vector>

#include "system/dos/dos.h"
#include "system/system.h"

namespace {

// A command tail is a length byte, at most 126 characters and a carriage
// return; DOS programs take 125 of them, which leaves 121 for the command
// after " /c ".
constexpr size_t kMaxCommand = 121;

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;

// Runs `program` with the tail " /c COMMAND". Returns its return code, or
// -1 with `error` set to DOS's error code when it could not be started.
int run_interpreter(const std::string& program, const std::string& command, int* error) {
  return run_program(program, " /c " + command, error);
}

// Where "command.com" is looked for when COMSPEC does not serve: the current
// directory, then each directory of PATH.
std::vector<std::string> fallback_interpreters() {
  std::vector<std::string> found = {merge_path("", current_directory(), "COMMAND.COM", "")};
  std::string path;
  if (!environment_value("PATH", &path)) return found;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      found.push_back(merge_path("", path.substr(start, end - start), "COMMAND.COM", ""));
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

bool command_interpreter_present() {
  std::string comspec;
  return environment_value("COMSPEC", &comspec) && !comspec.empty() && file_exists(comspec);
}

int run_command(const std::string& command) {
  if (command.size() > kMaxCommand) return -1;
  int error = kFileNotFound;
  int result = -1;
  std::string comspec;
  if (environment_value("COMSPEC", &comspec) && !comspec.empty()) {
    result = run_interpreter(comspec, command, &error);
  }
  if (error != kFileNotFound && error != kPathNotFound) return result;
  for (const std::string& interpreter : fallback_interpreters()) {
    result = run_interpreter(interpreter, command, &error);
    if (error != kFileNotFound && error != kPathNotFound) break;
  }
  return result;
}

// DOS's COMMAND.COM /C hands back no status, so a program is started by
// EXEC itself, which gives the program's own. EXEC loads any file that is
// no MZ program as a .COM image, so only a .COM or .EXE goes that way; a
// batch file needs the interpreter.
int execute_program(const std::string& program, const std::string& arguments) {
  const std::string command = program + " " + arguments;
  const std::string extension = split_path(program).extension;
  if (!same_ignoring_case(extension, ".COM") && !same_ignoring_case(extension, ".EXE")) {
    return run_command(command);
  }
  if (command.size() > kMaxCommand) return -1;
  int error;
  return run_program(program, " " + arguments, &error);
}
