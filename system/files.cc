// Files and directories, with the success and failure rules of the DOS calls
// they stand for.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/drives.h"
#include "system/system.h"

namespace {

bool resolve(const std::string& path, ResolvedPath* out) {
  return drive_layer().resolve(path, out);
}

}  // namespace

bool file_exists(const std::string& path) {
  ResolvedPath resolved;
  struct stat info;
  return resolve(path, &resolved) && stat(resolved.host.c_str(), &info) == 0;
}

bool make_directory(const std::string& path) {
  ResolvedPath resolved;
  return resolve(path, &resolved) && mkdir(resolved.host.c_str(), 0777) == 0;
}

bool change_directory(const std::string& path) {
  ResolvedPath resolved;
  struct stat info;
  if (!resolve(path, &resolved) || stat(resolved.host.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return false;
  }
  drive_layer().set_current_directory(resolved);
  return true;
}

std::string current_directory() { return drive_layer().current_directory().dos(); }

bool delete_file(const std::string& path) {
  ResolvedPath resolved;
  struct stat info;
  return resolve(path, &resolved) && lstat(resolved.host.c_str(), &info) == 0 &&
         !S_ISDIR(info.st_mode) && unlink(resolved.host.c_str()) == 0;
}

bool rename_file(const std::string& old_path, const std::string& new_path) {
  ResolvedPath from;
  ResolvedPath to;
  if (!resolve(old_path, &from) || !resolve(new_path, &to)) return false;
  // RENAME_NOREPLACE makes "fails when the new name exists" hold even against
  // a file that appears between a check and the rename.
  if (renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info;
  return lstat(to.host.c_str(), &info) != 0 && errno == ENOENT &&
         rename(from.host.c_str(), to.host.c_str()) == 0;
}
