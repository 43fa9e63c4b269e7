#include "hostio/partial_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostio/cleanups.h"

namespace {

// The guarded path in a form the signal handler may use.
char g_partial[PATH_MAX];

void remove_partial() {
  if (g_partial[0] != '\0') unlink(g_partial);
}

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
