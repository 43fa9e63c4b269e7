/*
 * Judges where a path joined to a folder leads by counting its names through for_each_name, and
 * tests whether one name stays in its folder.
 */
#include "rules/path_names.h"

Reach reach_below_folder(const char* path, int length) {
  if (starts_outside(path, length)) return Reach::kOutside;
  int depth = 0;
  Reach reach = Reach::kBelow;
  const bool stays = for_each_name(path, length, [&](const char* name, int size) {
    if (!is_parent_name(name, size)) {
      ++depth;
      return true;
    }
    reach = Reach::kTakesBack;
    // depth counts the names still standing. In "A\..\..", the first ".." takes A back, and the
    // second finds depth 0 and stops the walk, giving kOutside.
    return depth-- > 0;
  });
  return stays ? reach : Reach::kOutside;
}

bool is_plain_name(const char* name, int length) {
  if (length == 0 || (length == 1 && name[0] == '.') || is_parent_name(name, length)) return false;
  for (int i = 0; i < length; ++i) {
    if (name[i] == '\0' || is_separator(name[i])) return false;
  }
  return true;
}
