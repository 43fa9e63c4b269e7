// Removing half-written files, also when a signal ends the program.
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "system/internal.h"

namespace {

// The guarded path in a form the signal handler may use.
char g_partial[PATH_MAX];

void remove_partial() {
  if (g_partial[0] != '\0') unlink(g_partial);
}

}  // namespace

PartialFile::PartialFile(std::string host_path) : path_(std::move(host_path)) {
  if (path_.size() < sizeof g_partial) {
    std::memcpy(g_partial, path_.c_str(), path_.size() + 1);
    set_break_cleanup(remove_partial);
  }
}

PartialFile::~PartialFile() {
  set_break_cleanup(nullptr);
  g_partial[0] = '\0';
  if (!path_.empty()) unlink(path_.c_str());
}
