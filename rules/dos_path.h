// Walking a DOS path by its names, shared by every implementation of the
// system that keeps its own drives.
#ifndef RULES_DOS_PATH_H_
#define RULES_DOS_PATH_H_

#include <string>
#include <vector>

// The names below a drive's root that `path` (without its drive letter)
// leads to from the directory `names`: a path that starts with `\` or `/`
// starts at the root; empty names and "." are dropped, and ".." takes back
// one name but never climbs above the root.
std::vector<std::string> walk_dos_path(const std::string& path, std::vector<std::string> names);

// Puts into `made` the name DOS makes of `name` when it makes or looks up a
// file or folder under it (see make_dos_name: "GAMES   " is GAMES,
// "LONGERNAME.DIRX" is LONGERNA.DIR); false when DOS refuses the name.
bool make_dos_name(const std::string& name, std::string* made);

#endif  // RULES_DOS_PATH_H_
