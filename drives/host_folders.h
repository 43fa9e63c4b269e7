// Host paths and the process's own private folder.
#ifndef DRIVES_HOST_FOLDERS_H_
#define DRIVES_HOST_FOLDERS_H_

#include <string>

// An absolute host path for `path`, without symlinks where it exists; a
// relative path that does not exist is taken from the current folder.
std::string absolute_host_path(const std::string& path);

// This process's private folder, $TMPDIR/dos-disks-XXXXXX (/tmp without
// TMPDIR), made on the first call and removed with all it holds when the
// program ends, also by a break or a signal (not by SIGKILL). It holds the
// disk images read and the folders of DOS programs run in DOSBox. Empty,
// after a message on standard error, when it cannot be made.
std::string process_folder();

// Removes the folder `path` with everything below it, without following
// symbolic links; folders made read-only are made writable first.
void remove_folder(const std::string& path);

#endif  // DRIVES_HOST_FOLDERS_H_
