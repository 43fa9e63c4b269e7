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

bool open_target(const std::string& directory, DriveTarget* target, std::string* message) {
  ResolvedPath folder;
  if (directory.empty()) {
    folder = drive_layer().current_directory();
  } else if (!drive_layer().resolve(directory, &folder)) {
    *message = "Invalid drive specification - " + directory;
    return false;
  }
  struct stat info;
  if (stat(folder.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *message = "Invalid directory - " + (directory.empty() ? folder.dos() : directory);
    return false;
  }
  // A disk image is a write-protected disk; what is below the target is on
  // the same disk.
  if (folder.read_only) {
    *message = "Access denied - " + (directory.empty() ? folder.dos() : directory);
    return false;
  }
  target->set_folder(folder);
  return true;
}

bool find_target(const std::vector<std::string>& arguments, DriveTarget* target,
                 std::string* message) {
  std::string directory;
  for (const std::string& argument : arguments) {
    if (strncasecmp(argument.c_str(), "/e", 2) != 0) {
      *message = "Invalid parameter - " + argument;
      return false;
    }
    directory = argument.substr(2);
  }
  return open_target(directory, target, message);
}
