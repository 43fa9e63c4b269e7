// Files under guard while something replaces them: a half-written file
// removed, and an older file set aside put back, also when a signal ends the
// program.
#include "system/host/partial_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/host/drives.h"
#include "system/host/breaks.h"
#include "system/system.h"

namespace {

// The guarded paths in a form the signal handler may use.
char g_partial[PATH_MAX];
char g_set_aside[PATH_MAX];
char g_set_aside_from[PATH_MAX];

void remove_partial() {
  if (g_partial[0] != '\0') unlink(g_partial);
}

void put_back_set_aside() {
  if (g_set_aside[0] != '\0') rename(g_set_aside, g_set_aside_from);
}

// Holds the break signals while it lives, so that no break comes between
// making something and putting it under guard.
class BreaksHeld {
 public:
  BreaksHeld() {
    sigset_t breaks;
    sigemptyset(&breaks);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
      sigaddset(&breaks, signal_number);
    }
    sigprocmask(SIG_BLOCK, &breaks, &previous_);
  }
  ~BreaksHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  BreaksHeld(const BreaksHeld&) = delete;
  BreaksHeld& operator=(const BreaksHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

PartialFile::PartialFile(std::string pattern) : path_(std::move(pattern)) {
  // A break between creating the file and guarding it would leave it behind.
  const BreaksHeld held;
  fd_ = path_.size() < sizeof g_partial ? mkostemp(&path_[0], O_CLOEXEC) : -1;
  const int error = fd_ < 0 && path_.size() >= sizeof g_partial ? ENAMETOOLONG : errno;
  if (fd_ >= 0) {
    std::memcpy(g_partial, path_.c_str(), path_.size() + 1);
    set_break_cleanup(remove_partial);
  } else {
    path_.clear();
  }
  errno = error;
}

PartialFile::~PartialFile() {
  set_break_cleanup(nullptr);
  g_partial[0] = '\0';
  if (!path_.empty()) unlink(path_.c_str());
}

bool set_file_aside(const std::string& path, const std::string& aside) {
  ResolvedPath from;
  ResolvedPath to;
  if (!drive_layer().resolve(path, &from) || !drive_layer().resolve(aside, &to) ||
      from.host.size() >= sizeof g_set_aside_from || to.host.size() >= sizeof g_set_aside) {
    return false;
  }
  // A break between the rename and its guard would leave the older file
  // under its aside name.
  const BreaksHeld held;
  if (!rename_file(path, aside)) return false;
  std::memcpy(g_set_aside_from, from.host.c_str(), from.host.size() + 1);
  std::memcpy(g_set_aside, to.host.c_str(), to.host.size() + 1);
  set_break_cleanup(put_back_set_aside);
  return true;
}

void release_file_set_aside() {
  set_break_cleanup(nullptr);
  g_set_aside[0] = '\0';
}
