// Child processes: starting and waiting for them, and the command
// interpreter (the programs it starts are found in command/host/programs.cc). No
// shell is involved anywhere: a child gets an argument vector and runs in the
// host folder of the current DOS directory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rules/interpreter_search.h"
#include "drives/drives.h"
#include "system/host/breaks.h"
#include "hostio/file_io.h"
#include "drives/host_folders.h"
#include "system/host/spawn.h"
#include "system/system.h"

extern char** environ;

namespace {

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

// Waits for the child while the break handling passes breaks on to it. The
// child is reaped only once the handling lets go of it, so a break never
// reaches a process that has taken over its number.
int wait_for(pid_t child) {
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  set_break_child(0);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Waits for `child`, the leader of its own process group, for at most
// `seconds`, and kills the whole group then, or at once on a break: the
// terminal's Ctrl-C and Ctrl-\ do not reach that group, so they are taken
// here meanwhile and set in `break_taken` for the caller to end by, and a
// break the handling passed on to the leader alone may not end it.
int wait_within(pid_t child, int seconds, int* break_taken) {
  sigset_t taken, previous;
  sigemptyset(&taken);
  for (int signal_number : {SIGCHLD, SIGINT, SIGQUIT}) sigaddset(&taken, signal_number);
  sigprocmask(SIG_BLOCK, &taken, &previous);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const time_t deadline = now.tv_sec + seconds;
  bool timed_out = false;
  for (;;) {
    siginfo_t ended;
    ended.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == child) {
      break;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (*break_taken != 0 || passed_on_break() != 0) {
      kill(-child, SIGKILL);
    } else if (now.tv_sec >= deadline && !timed_out) {
      kill(-child, SIGKILL);
      timed_out = true;
    }
    const timespec pause = {now.tv_sec < deadline ? deadline - now.tv_sec : 1, 0};
    siginfo_t info;
    const int signal_number = sigtimedwait(&taken, &info, &pause);
    if (signal_number == SIGINT || signal_number == SIGQUIT) *break_taken = signal_number;
  }
  // Anything the program left running in its group goes with it, while the
  // leader, not yet reaped, still holds the group's number.
  kill(-child, SIGKILL);
  const int result = wait_for(child);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return timed_out ? kSpawnTimedOut : result;
}

// How long the processes a child left may take to go once it has ended.
constexpr int kDescendantsEndMilliseconds = 5000;

// Waits, for at most kDescendantsEndMilliseconds, until the pipe whose read
// end is `fd` has no writer left.
void wait_for_end_of_pipe(int fd) {
  for (;;) {
    pollfd end = {fd, POLLIN, 0};
    const int ready = poll(&end, 1, kDescendantsEndMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    char byte;
    if (ready <= 0 || read(fd, &byte, 1) <= 0) return;
  }
}

bool host_environment_value(const char* name, std::string* value) {
  const char* found = getenv(name);
  if (found == nullptr) return false;
  *value = found;
  return true;
}

bool host_file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string current_host_folder() { return drive_layer().current_directory().host; }

// The host path of "command.com" in the host folder `folder`, in any letter
// case, or empty. The interpreter is a host program, so the drives' rules do
// not apply to where it lies.
std::string interpreter_in(const std::string& folder) {
  if (folder.empty()) return "";  // the current directory is on an image
  const std::string found = folder + "/" + find_host_entry(folder, "command.com");
  struct stat info;
  if (stat(found.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  return found;
}

// What the interpreter's runs get beyond the defaults: only a test of an
// archive sets anything, for its own run.
SpawnOptions g_interpreter_options;

// A file that is there but cannot be started (no host program, no
// permission) is no "not found": COMSPEC naming it ends the search.
int run_interpreter(const std::string& interpreter, const std::string& command,
                    InterpreterStart* start) {
  const int status = spawn_and_wait(interpreter, {interpreter, "/c", command},
                                    current_host_folder(), g_interpreter_options);
  *start = status >= 0                        ? InterpreterStart::kStarted
           : !host_file_exists(interpreter) ? InterpreterStart::kNotFound
                                            : InterpreterStart::kFailed;
  return status;
}

constexpr InterpreterPlatform kHost = {':', true, host_environment_value, host_file_exists,
                                       current_host_folder, interpreter_in, run_interpreter};

// Tells the interpreter to run no program: an archive it reads natively is
// read, anything else refused (command/host/programs.cc).
constexpr char kArchivesOnly[] = "DOS_ARCHIVES_ONLY=1";
// The interpreter's line for a program it did not run.
constexpr char kNotRun[] = "Bad command or file name";

// The whole content of the open file `fd`.
std::string read_whole(int fd) {
  struct stat info;
  std::string text;
  if (fstat(fd, &info) == 0) text.resize(static_cast<size_t>(info.st_size));
  if (!read_exactly(fd, &text[0], text.size(), 0)) text.clear();
  return text;
}

// The bytes of the files that the "/t" lines of `text` name: each line a
// size, two blanks, a CRC-32 and a name, or "<DIR>" in place of the size.
long long unpacked_bytes(const std::string& text) {
  long long total = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t at = text.find_first_not_of(' ', start);
    const size_t end = std::min(text.find('\n', start), text.size());
    long long size = 0;
    for (; at < end && text[at] >= '0' && text[at] <= '9' && size < (1LL << 50); ++at) {
      size = size * 10 + (text[at] - '0');
    }
    total += size;
    start = end + 1;
  }
  return total;
}

// The last line of `text` that holds anything.
std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

}  // namespace

int spawn_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const SpawnOptions& options) {
  std::vector<std::string> argv_strings = arguments;
  std::vector<std::string> env_strings = child_environment();
  env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);
  const std::string host_program = absolute_host_path(program);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (options.output >= 0) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, options.output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.output, STDERR_FILENO);
  }
  // Every process the child starts inherits the write end of `alive`,
  // which ends once the last of them has gone. (A descriptor duplicated
  // onto itself loses its close-on-exec flag.)
  int alive[2] = {-1, -1};
  if (options.wait_for_descendants && pipe2(alive, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, alive[1], alive[1]);
  }
  // Signals handled here are reset by the exec, and one the caller ignores
  // stays ignored for the child too; SIGPIPE is ignored only for this
  // program's own writes.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.time_limit_seconds > 0) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  // A break that comes while the child starts waits until the handling
  // knows the child, and is then passed on to it.
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  pid_t child;
  const int error =
      posix_spawn(&child, host_program.c_str(), &actions, &attributes, argv.data(), envp.data());
  if (error == 0) set_break_child(child);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (alive[1] >= 0) close(alive[1]);
  if (error != 0) {
    if (alive[0] >= 0) close(alive[0]);
    write_all(STDERR_FILENO, "Cannot start " + host_program + ": " + strerror(error) + "\n");
    return -1;
  }

  int break_taken = 0;
  const int result = options.time_limit_seconds > 0
                         ? wait_within(child, options.time_limit_seconds, &break_taken)
                         : wait_for(child);
  if (alive[0] >= 0) {
    wait_for_end_of_pipe(alive[0]);
    close(alive[0]);
  }
  const int passed_on = passed_on_break();
  if (passed_on != 0) end_by_signal(passed_on);
  if (break_taken != 0) end_by_signal(break_taken);
  // Through the handling, so that a Ctrl-C the caller ignores stays ignored.
  if (result == 128 + SIGINT || result == 128 + SIGQUIT) raise(result - 128);
  return result;
}

bool command_interpreter_present() { return interpreter_named(kHost); }

int run_command(const std::string& command) {
  const int result = run_through_interpreter(command, kHost);
  // The drive change happened in the child; on DOS the current drive is
  // system-wide, so it holds here too.
  if (result == 0 && command.size() == 2 && has_drive_letter(command)) {
    drive_layer().set_current_drive(command[0]);
  }
  return result;
}

// The interpreter tests the archive, told to run nothing, with what it
// writes kept in memory.
ArchiveReport test_archive(const std::string& path) {
  ArchiveReport report;
  const int output = memfd_create("archive-test", MFD_CLOEXEC);
  if (output < 0) {
    report.detail = std::string("cannot keep the test's report: ") + strerror(errno);
    return report;
  }
  g_interpreter_options.output = output;
  g_interpreter_options.environment = {kArchivesOnly};
  const int status = run_through_interpreter(path + " /t", kHost);
  g_interpreter_options = SpawnOptions();
  const std::string text = read_whole(output);
  close(output);
  report.detail = last_line(text);
  if (status == 0) {
    report.outcome = ArchiveTest::kIntact;
    report.unpacked_bytes = unpacked_bytes(text);
  } else if (text.find(kNotRun) == std::string::npos && status > 0) {
    report.outcome = ArchiveTest::kDamaged;
  }
  return report;
}

// The interpreter runs DOS programs on a host (natively or in DOSBox) and
// hands their status back.
int execute_program(const std::string& program, const std::string& arguments) {
  return run_command(program + " " + arguments);
}
