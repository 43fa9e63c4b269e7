/*
 * Finds and opens the directory an extraction writes into, and resolves member names inside it.
 * find_target parses the arguments, reports a bad one as kInvalidParameter, and passes the text of
 * the "/e" argument to open_target. open_target checks that the path is an existing directory that
 * is not read-only, and only then stores it in the DriveTarget. resolve and made share the
 * FolderNames cache, which set_folder empties.
 */
#include "command/host/drive_target.h"

#include <sys/stat.h>

void DriveTarget::set_folder(const ResolvedPath& folder) {
  folder_ = folder;
  // Listings read under the previous folder would describe the wrong directory, so they are
  // dropped.
  names_ = FolderNames();
}

bool DriveTarget::resolve(const std::vector<std::string>& names, std::string* host_path) const {
  std::string path = folder_.dos();
  // A backslash is added only when the path does not already end in one, so "C:\" joined with "A"
  // gives "C:\A".
  for (const std::string& name : names) path += (path.back() == '\\' ? "" : "\\") + name;
  ResolvedPath resolved;
  if (!drive_layer().resolve(path, &resolved, &names_)) return false;
  *host_path = resolved.host;
  return true;
}

void DriveTarget::made(const std::string& host_path) const { names_.made(host_path); }

std::string target_message(const TargetResult& result) {
  switch (result.status) {
    case TargetStatus::kFound:
      return "";
    case TargetStatus::kInvalidParameter:
      return "Invalid parameter - " + result.subject;
    case TargetStatus::kInvalidDrive:
      return "Invalid drive specification - " + result.subject;
    case TargetStatus::kInvalidDirectory:
      return "Invalid directory - " + result.subject;
    case TargetStatus::kAccessDenied:
      return "Access denied - " + result.subject;
  }
  return "";
}

TargetResult open_target(const std::string& directory, DriveTarget* target) {
  ResolvedPath folder;
  if (directory.empty()) {
    folder = drive_layer().current_directory();
  } else if (!drive_layer().resolve(directory, &folder)) {
    return {TargetStatus::kInvalidDrive, directory};
  }
  const std::string subject = directory.empty() ? folder.dos() : directory;
  struct stat info;
  // A failed stat and a path that exists but is not a directory both give kInvalidDirectory.
  if (!folder.stat(&info) || !S_ISDIR(info.st_mode)) {
    return {TargetStatus::kInvalidDirectory, subject};
  }
  // A disk image is a write-protected disk; what is below the target is on
  // the same disk.
  if (folder.read_only) return {TargetStatus::kAccessDenied, subject};
  target->set_folder(folder);
  return {TargetStatus::kFound, subject};
}

SfxCommand read_sfx_command(const std::vector<std::string>& arguments) {
  std::vector<const char*> texts;
  for (const std::string& argument : arguments) texts.push_back(argument.c_str());
  return parse_sfx_command(static_cast<int>(texts.size()), texts.data());
}

TargetResult find_target(const std::vector<std::string>& arguments, DriveTarget* target) {
  const SfxCommand command = read_sfx_command(arguments);
  if (command.invalid >= 0) {
    return {TargetStatus::kInvalidParameter, arguments[static_cast<size_t>(command.invalid)]};
  }
  // substr(2) drops the "/e", so "/eC:\OUT" opens "C:\OUT"; without that argument, the empty
  // string picks the current directory.
  return open_target(command.target >= 0 ? arguments[static_cast<size_t>(command.target)].substr(2) : "",
                     target);
}
