// The command interpreter: one command line as COMMAND /C runs it. The same
// code runs on every machine, over command/platform.h.
#ifndef COMMAND_INTERPRETER_H_
#define COMMAND_INTERPRETER_H_

#include <string>

// Runs `line`: blanks and tabs separate its words; a drive letter and a
// colon alone change the drive, COPY copies one file, and any other first
// word names a program, found as DOS finds one (as given, then with .COM
// and .EXE when it has no extension). Any other character (redirection,
// pipes, separators) is plain text. Returns the command's status: 0 for
// success, 1 after writing the interpreter's message, or the program's.
int execute_command(const std::string& line);

#endif  // COMMAND_INTERPRETER_H_
