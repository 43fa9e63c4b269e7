// Starting a child process with an argument vector (no shell) and waiting
// for it, with the breaks passed on to it.
#ifndef SYSTEM_HOST_SPAWN_H_
#define SYSTEM_HOST_SPAWN_H_

#include <string>
#include <vector>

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
// the host folder `folder` (in this process's own when it is empty), with this process's environment and the drive
// layer's state, and waits for it. Returns its exit status, kSpawnTimedOut,
// or -1 when it could not be started, after a line naming the program and
// the cause on standard error. A child ended by SIGINT or SIGQUIT ends this
// process the same way, as a user's Ctrl-C ends the whole program on DOS; a
// break passed on to the child ends it by that break once the child has
// ended.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const SpawnOptions& options = SpawnOptions());

#endif  // SYSTEM_HOST_SPAWN_H_
