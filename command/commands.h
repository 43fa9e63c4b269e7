// The interpreter's built-in commands.
#ifndef COMMAND_COMMANDS_H_
#define COMMAND_COMMANDS_H_

#include <string>
#include <vector>

// COPY SRC DST: copies one file; DST may name an existing directory. The
// copy is written under a temporary name beside its final one and renamed
// into place only when complete, so a failure never leaves a truncated file
// nor costs the old one. Returns 0 on success, 1 after writing a message.
int copy_command(const std::vector<std::string>& arguments);

#endif  // COMMAND_COMMANDS_H_
