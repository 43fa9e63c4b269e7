// The names of a DOS path, and whether a path joined to a folder stays below
// it: the one rule for the list file's entries, the members of every archive
// extractor, the names read from disk images and the walk of a path by the
// drive layers. Plain C++ without the library, so that the freestanding DOS
// programs take it as the host does.
#ifndef RULES_PATH_NAMES_H_
#define RULES_PATH_NAMES_H_

// True for the characters that separate names in a DOS path: DOS takes a
// slash as it takes a backslash.
constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

// True when the `length` characters at `path` start with a drive: DOS reads
// any character followed by a colon as one ("A:", and "1:", which no system
// has).
constexpr bool has_drive(const char* path, int length) { return length >= 2 && path[1] == ':'; }

// True for a letter that can name a drive, A to Z in either case.
constexpr bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when the `length` characters at `path` start outside any folder they
// are joined to: at a drive or at the root.
constexpr bool starts_outside(const char* path, int length) {
  return has_drive(path, length) || (length > 0 && is_separator(path[0]));
}

// True when the `length` characters at `name` are "..".
constexpr bool is_parent_name(const char* name, int length) {
  return length == 2 && name[0] == '.' && name[1] == '.';
}

// Calls visit(name, size) for each name of the `length` characters at
// `path` but empty ones and "." (which stay where they are), in order; a NUL
// is a character like any other. Stops and returns false when `visit` does.
template <typename Visit>
bool for_each_name(const char* path, int length, Visit visit) {
  for (int start = 0, i = 0; i <= length; ++i) {
    if (i < length && !is_separator(path[i])) continue;
    const int size = i - start;
    const bool skipped = size == 0 || (size == 1 && path[start] == '.');
    if (!skipped && !visit(path + start, size)) return false;
    start = i + 1;
  }
  return true;
}

// Where a path leads from the folder it is joined to.
enum class Reach {
  kBelow,      // below the folder, by its names alone
  kTakesBack,  // below the folder, but a ".." takes back one of its own names ("A\..\B")
  kOutside,    // it names a drive, starts at the root, or a ".." climbs above the folder
};
Reach reach_below_folder(const char* path, int length);

// True when the `length` characters at `name` make one name that stays in
// its folder: not empty, not "." or "..", without a separator or a NUL.
bool is_plain_name(const char* name, int length);

#endif  // RULES_PATH_NAMES_H_
