// Finding and starting the command interpreter: COMSPEC, else "command.com"
// in the current directory and then in each folder of PATH; and the longest
// command that fits a program's command tail. DOS's rules, written once over
// the few things each platform does its own way (how it reads the
// environment, spells a folder's interpreter and starts one).
#ifndef RULES_INTERPRETER_SEARCH_H_
#define RULES_INTERPRETER_SEARCH_H_

#include <stddef.h>

#include <string>

// A command tail is a length byte, at most 126 characters and a carriage
// return; DOS programs take 125 of them, which leaves 121 for the command
// after " /c ".
constexpr size_t kMaxCommand = 121;

// True when `command` fits that tail.
inline bool command_fits(const std::string& command) { return command.size() <= kMaxCommand; }

// How an attempt to start an interpreter went.
enum class InterpreterStart {
  kStarted,   // it ran; its status is the result
  kNotFound,  // no file there: the search goes on
  kFailed,    // a file there that could not be started
};

// What a platform gives the search.
struct InterpreterPlatform {
  // Separates the folders of PATH: ';' on DOS, ':' on a host.
  char path_separator;
  // Whether a "command.com" that the search finds but cannot start lets it
  // go on to the next folder. A host goes on, since a DOS disk's own
  // COMMAND.COM in the current directory is no host program; DOS stops
  // there (short of memory, a damaged file). COMSPEC naming a file that
  // cannot be started always ends the search.
  bool search_past_failures;
  // The value of the environment variable `name`; false when it is not set.
  bool (*environment_value)(const char* name, std::string* value);
  // True when `path` (COMSPEC's value) names an existing file or folder.
  bool (*file_exists)(const std::string& path);
  // The current directory, as a folder of PATH is given on this platform.
  std::string (*current_folder)();
  // The path of "command.com" in `folder`, or empty when the platform knows
  // there is none without trying.
  std::string (*interpreter_in)(const std::string& folder);
  // Runs `interpreter` with "/c" and `command` in the current directory and
  // waits for it; returns its status, or -1 when it was not started, with
  // `start` saying how it went.
  int (*run_interpreter)(const std::string& interpreter, const std::string& command,
                         InterpreterStart* start);
};

// True when COMSPEC is set and names an existing file or folder.
bool interpreter_named(const InterpreterPlatform& platform);

// Runs `command` through the first interpreter that starts: the one COMSPEC
// names, else, when COMSPEC is unset, empty or names no file, "command.com"
// in the current directory and then in each folder of PATH (empty entries
// skipped). Returns its status, or -1 when the command does not fit
// (nothing is tried then) or no interpreter was started.
int run_through_interpreter(const std::string& command, const InterpreterPlatform& platform);

#endif  // RULES_INTERPRETER_SEARCH_H_
