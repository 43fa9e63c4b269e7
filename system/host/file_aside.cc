// An older file set aside while a copy replaces it, put back when a signal
// ends the program meanwhile.
#include <limits.h>
#include <stdio.h>

#include <cstring>

#include "hostio/cleanups.h"
#include "drives/drives.h"
#include "system/system.h"

namespace {

// The guarded paths in a form the signal handler may use.
char g_set_aside[PATH_MAX];
char g_set_aside_from[PATH_MAX];

void put_back_set_aside() {
  if (g_set_aside[0] != '\0') rename(g_set_aside, g_set_aside_from);
}

}  // namespace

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
