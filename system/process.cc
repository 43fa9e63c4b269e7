// Child processes: the command interpreter and the programs it starts. No
// shell is involved anywhere: a child gets an argument vector and runs in the
// host folder of the current DOS directory.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/drives.h"
#include "system/internal.h"
#include "system/interpreter.h"
#include "system/system.h"

extern char** environ;

namespace {

// The longest command whose tail (" /c " and the command) fits the 125
// characters DOS hands to a program.
constexpr size_t kMaxCommand = 121;

// This process's environment with the drive layer's state in place of any
// inherited one, so the child sees the same drives, disks and directories.
std::vector<std::string> child_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!DriveLayer::is_state_entry(*entry)) entries.push_back(*entry);
  }
  for (std::string& entry : drive_layer().state_environment()) entries.push_back(std::move(entry));
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(&s[0]);
  result.push_back(nullptr);
  return result;
}

// Sets SIGINT and SIGQUIT to be ignored for the life of the object, as
// system() does while its child runs, and restores them afterwards.
class IgnoreBreaks {
 public:
  IgnoreBreaks() {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoreBreaks() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  IgnoreBreaks(const IgnoreBreaks&) = delete;
  IgnoreBreaks& operator=(const IgnoreBreaks&) = delete;

 private:
  struct sigaction saved_int_;
  struct sigaction saved_quit_;
};

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// The host path of "command.com" in `folder`, in any letter case, or empty.
std::string interpreter_in(const std::string& folder) {
  DriveLayer probe;
  probe.map_drive('A', {folder});
  probe.set_current_drive('A');
  ResolvedPath found;
  struct stat info;
  if (!probe.resolve("command.com", &found) || stat(found.host.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return "";
  }
  return found.host;
}

// Where "command.com" is looked for when COMSPEC does not serve: the current
// directory, then each folder of PATH.
std::vector<std::string> fallback_interpreters() {
  std::vector<std::string> found;
  const std::string here = interpreter_in(drive_layer().current_directory().host);
  if (!here.empty()) found.push_back(here);
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start < folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      const std::string candidate = interpreter_in(folders.substr(start, end - start));
      if (!candidate.empty()) found.push_back(candidate);
    }
    start = end + 1;
  }
  return found;
}

int run_interpreter(const std::string& interpreter, const std::string& command) {
  return spawn_and_wait(interpreter, {interpreter, "/c", command},
                        drive_layer().current_directory().host);
}

}  // namespace

int spawn_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, int* start_error) {
  std::vector<std::string> argv_strings = arguments;
  std::vector<std::string> env_strings = child_environment();
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP}) {
    sigaddset(&defaults, signal_number);
  }
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  int result = -1;
  int child_signal = 0;
  {
    IgnoreBreaks ignore_breaks;
    pid_t child;
    const int error = posix_spawn(&child, absolute_host_path(program).c_str(), &actions,
                                  &attributes, argv.data(), envp.data());
    if (start_error != nullptr) *start_error = error;
    if (error == 0) {
      result = wait_for(child);
      if (result == 128 + SIGINT || result == 128 + SIGQUIT) child_signal = result - 128;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (child_signal != 0) raise(child_signal);
  return result;
}

bool command_interpreter_present() {
  const char* comspec = getenv("COMSPEC");
  struct stat info;
  return comspec != nullptr && *comspec != '\0' && stat(comspec, &info) == 0;
}

int run_command(const std::string& command) {
  if (command.size() > kMaxCommand) return -1;
  int result = -1;
  const char* comspec = getenv("COMSPEC");
  struct stat info;
  if (comspec != nullptr && *comspec != '\0') {
    result = run_interpreter(comspec, command);
  }
  const bool comspec_missing = comspec == nullptr || *comspec == '\0' || stat(comspec, &info) != 0;
  if (result < 0 && comspec_missing) {
    for (const std::string& interpreter : fallback_interpreters()) {
      result = run_interpreter(interpreter, command);
      if (result >= 0) break;
    }
  }
  // The drive change happened in the child; on DOS the current drive is
  // system-wide, so it holds here too.
  if (result == 0 && command.size() == 2 && has_drive_letter(command)) {
    drive_layer().set_current_drive(command[0]);
  }
  return result;
}

bool find_program(const std::string& name, std::string* dos_path) {
  std::vector<std::string> candidates{name};
  if (split_path(name).extension.empty()) {
    candidates.push_back(name + ".COM");
    candidates.push_back(name + ".EXE");
  }
  for (const std::string& candidate : candidates) {
    ResolvedPath found;
    struct stat info;
    if (drive_layer().resolve(candidate, &found) && stat(found.host.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      *dos_path = found.dos();
      return true;
    }
  }
  return false;
}

int run_program(const std::string& dos_path, const std::vector<std::string>& arguments) {
  ResolvedPath program;
  if (!drive_layer().resolve(dos_path, &program)) return -1;
  std::vector<std::string> argv = arguments;
  if (argv.empty()) argv.emplace_back();
  argv[0] = dos_path;
  return spawn_and_wait(program.host, argv, drive_layer().current_directory().host);
}
