// command.com: the command interpreter the installer hands its commands to,
// as COMMAND /C runs them (command/interpreter.h).
#include <string>

#include "command/interpreter.h"
#include "system/system.h"

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return 1;
  if (argc < 3 || !same_ignoring_case(argv[1], "/c")) {
    console_write("Usage: command.com /c COMMAND\n");
    return 1;
  }
  // Started by hand from a shell, the command may arrive as several words.
  std::string line = argv[2];
  for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
  return execute_command(line);
}
