// The interpreter's built-in commands.
#ifndef COMMAND_COMMANDS_H_
#define COMMAND_COMMANDS_H_

#include <string>
#include <vector>

// COPY SRC DST: copies one file with copy_one_file (command/platform.h);
// DST may name an existing directory. Returns 0 on success, 1 after
// writing the message DOS users know for the failure.
int copy_command(const std::vector<std::string>& arguments);

#endif  // COMMAND_COMMANDS_H_
