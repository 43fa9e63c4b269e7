#include "archive/dos/member_names.h"

#include "rules/dos_name.h"
#include "rules/path_names.h"

namespace {

// The path being written, and the first fault found: one object for the
// walk over the names, which keeps the DOS program's code small.
struct Walk {
  char* path;
  int size;
  int used;
  NameRefusal refusal;
};

// Adds one name of the member's to the path, or notes why it cannot be.
bool add_name(Walk* walk, const char* part, int length) {
  if (is_parent_name(part, length)) {
    walk->refusal = NameRefusal::kLeadsOutside;
  } else if (!is_dos_name(part, length)) {
    walk->refusal = NameRefusal::kNotDosName;
  } else if (walk->used + (walk->used > 0 ? 1 : 0) + length >= walk->size) {
    walk->refusal = NameRefusal::kTooLong;
  } else {
    if (walk->used > 0) walk->path[walk->used++] = '\\';
    for (int i = 0; i < length; ++i) walk->path[walk->used++] = part[i];
    return true;
  }
  return false;
}

}  // namespace

NameRefusal dos_member_path(const char* name, bool folder, char* path, int size) {
  int length = 0;
  while (name[length] != '\0') ++length;
  Walk walk{path, size, 0, NameRefusal::kNone};
  if (length == 0 || starts_outside(name, length)) {
    walk.refusal = NameRefusal::kLeadsOutside;
  } else {
    for_each_name(name, length,
                  [&walk](const char* part, int part_length) { return add_name(&walk, part, part_length); });
  }
  // A file needs a name of its own: "./" names the target itself.
  if (walk.refusal == NameRefusal::kNone && !folder && walk.used == 0) {
    walk.refusal = NameRefusal::kLeadsOutside;
  }
  path[walk.refusal == NameRefusal::kNone ? walk.used : 0] = '\0';
  return walk.refusal;
}
