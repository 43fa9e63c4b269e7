/*
 * Runs a command through the first interpreter DOS's search finds, using only what a platform
 * supplies in InterpreterPlatform. run_through_interpreter tries COMSPEC, then the current folder
 * and each PATH folder through ends_in; interpreter_named only checks COMSPEC.
 */
#include "rules/interpreter_search.h"

namespace {

// Tries "command.com" in `folder`; true when the search ends there, with
// `status` the result.
bool ends_in(const std::string& folder, const std::string& command,
             const InterpreterPlatform& platform, int* status) {
  const std::string interpreter = platform.interpreter_in(folder);
  if (interpreter.empty()) return false;
  InterpreterStart start;
  *status = platform.run_interpreter(interpreter, command, &start);
  // kNotFound always lets the search go on; kFailed stops it only where the platform does not
  // search past failures.
  return start == InterpreterStart::kStarted ||
         (start == InterpreterStart::kFailed && !platform.search_past_failures);
}

}  // namespace

bool interpreter_named(const InterpreterPlatform& platform) {
  std::string comspec;
  return platform.environment_value("COMSPEC", &comspec) && !comspec.empty() &&
         platform.file_exists(comspec);
}

int run_through_interpreter(const std::string& command, const InterpreterPlatform& platform) {
  if (!command_fits(command)) return -1;
  int status = -1;
  std::string comspec;
  if (platform.environment_value("COMSPEC", &comspec) && !comspec.empty()) {
    InterpreterStart start;
    status = platform.run_interpreter(comspec, command, &start);
    // A COMSPEC file that fails to start still ends the search here.
    if (start != InterpreterStart::kNotFound) return status;
  }
  if (ends_in(platform.current_folder(), command, platform, &status)) return status;
  std::string path;
  if (!platform.environment_value("PATH", &path)) return -1;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find(platform.path_separator, start);
    if (end == std::string::npos) end = path.size();
    // An empty PATH entry, as between the two separators of "A;;B", gives end == start and is
    // skipped.
    if (end > start && ends_in(path.substr(start, end - start), command, platform, &status)) {
      return status;
    }
    start = end + 1;
  }
  return -1;
}
