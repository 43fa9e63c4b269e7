#include "command/host/drive_target.h"

#include <strings.h>
#include <sys/stat.h>

bool DriveTarget::resolve(const std::vector<std::string>& names, std::string* host_path) const {
  std::string path = folder_.dos();
  for (const std::string& name : names) path += (path.back() == '\\' ? "" : "\\") + name;
  ResolvedPath resolved;
  if (!drive_layer().resolve(path, &resolved)) return false;
  *host_path = resolved.host;
  return true;
}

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
  if (stat(folder.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return {TargetStatus::kInvalidDirectory, subject};
  }
  // A disk image is a write-protected disk; what is below the target is on
  // the same disk.
  if (folder.read_only) return {TargetStatus::kAccessDenied, subject};
  target->set_folder(folder);
  return {TargetStatus::kFound, subject};
}

TargetResult find_target(const std::vector<std::string>& arguments, DriveTarget* target) {
  std::string directory;
  for (const std::string& argument : arguments) {
    if (strncasecmp(argument.c_str(), "/e", 2) != 0) {
      return {TargetStatus::kInvalidParameter, argument};
    }
    directory = argument.substr(2);
  }
  return open_target(directory, target);
}
