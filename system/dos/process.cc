// The command interpreter, started with EXEC and waited for.
#include "rules/interpreter_search.h"
#include "system/dos/dos.h"
#include "system/system.h"

namespace {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;

std::string interpreter_in(const std::string& folder) {
  return merge_path("", folder, "COMMAND.COM", "");
}

// Runs `interpreter` with the tail " /c COMMAND"; DOS's own error code
// tells a missing file from one that cannot be started.
int run_interpreter(const std::string& interpreter, const std::string& command,
                    InterpreterStart* start) {
  int error;
  const int status = exec_program(interpreter, " /c " + command, &error);
  *start = error == 0                                          ? InterpreterStart::kStarted
           : error == kFileNotFound || error == kPathNotFound ? InterpreterStart::kNotFound
                                                                : InterpreterStart::kFailed;
  return status;
}

constexpr InterpreterPlatform kDos = {';', false, environment_value, file_exists,
                                      current_directory, interpreter_in, run_interpreter};

}  // namespace

bool command_interpreter_present() { return interpreter_named(kDos); }

int run_command(const std::string& command) { return run_through_interpreter(command, kDos); }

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
  if (!command_fits(command)) return -1;
  int error;
  return exec_program(program, " " + arguments, &error);
}
