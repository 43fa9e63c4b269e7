// Host paths.
#ifndef DRIVES_HOST_FOLDERS_H_
#define DRIVES_HOST_FOLDERS_H_

#include <string>

// An absolute host path for `path`, without symlinks where it exists; a
// relative path that does not exist is taken from the current folder.
std::string absolute_host_path(const std::string& path);

#endif  // DRIVES_HOST_FOLDERS_H_
