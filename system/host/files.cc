// Files and directories, with the success and failure rules of the DOS calls
// they stand for.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "drives/drives.h"
#include "system/system.h"

namespace {

bool resolve(const std::string& path, ResolvedPath* out) {
  return drive_layer().resolve(path, out);
}

// Resolves a path to be written, created, renamed or deleted: never one on
// a disk image, which is a write-protected disk.
bool resolve_for_writing(const std::string& path, ResolvedPath* out) {
  return resolve(path, out) && !out->read_only;
}

// The drive `path` names, or the current drive.
char drive_of(const std::string& path) {
  return has_drive_letter(path) ? static_cast<char>(path[0] & ~0x20) : drive_layer().current_drive();
}

// Resolves `path` and reads what the host has there, following links.
bool stat_path(const std::string& path, struct stat* info) {
  ResolvedPath resolved;
  return resolve(path, &resolved) && resolved.stat(info);
}

}  // namespace

bool file_exists(const std::string& path) {
  struct stat info;
  return stat_path(path, &info);
}

bool file_size(const std::string& path, long long* size) {
  struct stat info;
  if (!stat_path(path, &info) || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<long long>(info.st_size);
  return true;
}

bool same_directory(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat_path(a, &first) && stat_path(b, &second) && S_ISDIR(first.st_mode) &&
         S_ISDIR(second.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The folder gets the name DOS would make of the last name, or none.
bool make_directory(const std::string& path) {
  ResolvedPath resolved;
  return drive_layer().resolve_to_make(path, &resolved) && !resolved.read_only &&
         mkdir(resolved.host.c_str(), 0777) == 0;
}

bool change_directory(const std::string& path) {
  ResolvedPath resolved;
  struct stat info;
  if (!resolve(path, &resolved) || !resolved.stat(&info) || !S_ISDIR(info.st_mode)) {
    return false;
  }
  drive_layer().set_current_directory(resolved);
  return true;
}

std::string current_directory() { return drive_layer().current_directory().dos(); }

void change_disks() { drive_layer().change_disks(); }

int disk_count(const std::string& path) { return drive_layer().disk_count(drive_of(path)); }

std::string disk_name(const std::string& path) { return drive_layer().source(drive_of(path)); }

bool delete_file(const std::string& path) {
  ResolvedPath resolved;
  struct stat info;
  return resolve_for_writing(path, &resolved) && lstat(resolved.host.c_str(), &info) == 0 &&
         !S_ISDIR(info.st_mode) && unlink(resolved.host.c_str()) == 0;
}

bool rename_file(const std::string& old_path, const std::string& new_path) {
  ResolvedPath from;
  ResolvedPath to;
  if (!resolve_for_writing(old_path, &from) || !resolve_for_writing(new_path, &to)) return false;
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

bool replace_file(const std::string& old_path, const std::string& new_path) {
  ResolvedPath from;
  ResolvedPath to;
  struct stat info;
  if (!resolve_for_writing(old_path, &from) || !resolve_for_writing(new_path, &to) ||
      to.names.empty() ||
      lstat(from.host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  if (from.host == to.host) return true;
  // The file takes the new name as given; the host's rename replaces a file
  // of exactly that name in one step. One spelled otherwise ("MSDOS.EXE" for
  // "msdos.exe") goes only once the new one is in place.
  const size_t last = new_path.find_last_of("\\/:");
  const std::string given = new_path.substr(last == std::string::npos ? 0 : last + 1);
  const std::string named = to.host.substr(0, to.host.rfind('/') + 1) + given;
  if (given.empty() || given == "." || given == ".." || rename(from.host.c_str(), named.c_str()) != 0) return false;
  if (named != to.host && same_ignoring_case(named, to.host)) unlink(to.host.c_str());
  return true;
}
