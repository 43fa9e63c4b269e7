// Helpers shared by the host system's own files; not part of its interface.
#ifndef SYSTEM_HOST_INTERNAL_H_
#define SYSTEM_HOST_INTERNAL_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "system/host/file_io.h"

// An absolute host path for `path`, without symlinks where it exists; a
// relative path that does not exist is taken from the current folder.
std::string absolute_host_path(const std::string& path);

// Installs the handlers that put the terminal back as it was before the
// program ends by a signal (or stops, until it goes on), and ignores SIGPIPE
// so that a closed output shows as a failed write.
void install_break_handling();

// Ends the program by `signal_number` as a break does: the terminal put
// back, the break cleanup run, "^C" on the console for SIGINT.
[[noreturn]] void end_by_signal(int signal_number);

// While `child` runs (0: none), the break handling passes SIGTERM, SIGHUP,
// SIGXFSZ, and SIGINT or SIGQUIT not typed on the terminal (which reach the
// child by themselves), on to it instead of ending this program.
void set_break_child(pid_t child);

// The last break passed on to the child since set_break_child, or 0.
int passed_on_break();

// Registers a function that the break handling calls, before the program
// ends by a signal, to remove what must not outlive it (a half-written
// file). It must be async-signal-safe. Null removes it.
void set_break_cleanup(void (*cleanup)());

// Registers a second function that the break handling calls, after the one
// of set_break_cleanup, to remove what must not outlive the run (the private
// folder of disk images). It must be async-signal-safe. Null removes it.
void set_run_cleanup(void (*cleanup)());

// This process's private folder, $TMPDIR/dos-disks-XXXXXX (/tmp without
// TMPDIR), made on the first call and removed with all it holds when the
// program ends, also by a break or a signal (not by SIGKILL). It holds the
// disk images read and the folders of DOS programs run in DOSBox. Empty,
// after a message on standard error, when it cannot be made.
std::string process_folder();

// Removes the folder `path` with everything below it, without following
// symbolic links; folders made read-only are made writable first.
void remove_folder(const std::string& path);

// What spawn_and_wait does beyond its defaults.
struct SpawnOptions {
  // NAME=VALUE entries added to the child's environment.
  std::vector<std::string> environment;
  // When >= 0: the child's standard output and error go to this
  // descriptor, and its standard input comes from /dev/null.
  int output = -1;
  // When > 0: the child runs in a process group of its own, which is killed
  // once this many seconds have passed, or at once by a break (a Ctrl-C or
  // Ctrl-\ too), which then ends this process.
  int time_limit_seconds = 0;
  // When true: once the child has ended, spawn_and_wait also waits (for at
  // most a few seconds) until every process it left has ended, before it
  // returns or ends by a break. For children whose own children live on
  // after them for a moment: those in a sandbox's session of its own, which
  // go only once the sandbox's leader has gone.
  bool wait_for_descendants = false;
};

// The result of spawn_and_wait for a child stopped at its time limit.
constexpr int kSpawnTimedOut = -2;

// Starts `program` (a host path) with `arguments` (argument zero first) in
// the host folder `folder`, with this process's environment and the drive
// layer's state, and waits for it. Returns its exit status, kSpawnTimedOut,
// or -1 when it could not be started, after a line naming the program and
// the cause on standard error. A child ended by SIGINT or SIGQUIT ends this
// process the same way, as a user's Ctrl-C ends the whole program on DOS; a
// break passed on to the child ends it by that break once the child has
// ended.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const SpawnOptions& options = SpawnOptions());

#endif  // SYSTEM_HOST_INTERNAL_H_
