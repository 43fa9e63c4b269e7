// A DOS directory on a mapped drive as the target of an extraction: member
// names are resolved through the drive layer, so they match existing
// entries whatever their letter case and never lead out of the drive.
#ifndef COMMAND_HOST_DRIVE_TARGET_H_
#define COMMAND_HOST_DRIVE_TARGET_H_

#include <string>
#include <vector>

#include "archive/extractor.h"
#include "archive/sfx_command.h"
#include "drives/drives.h"
#include "drives/folder_names.h"

// A target serves one extraction: it keeps the names of the folders it
// resolves into (DriveLayer::resolve with FolderNames) and learns from
// made() the entries the extraction makes, so that each folder is read
// once. The drive layer still looks on the disk at every name that an entry
// has, and refuses a link that leads out. A name that the kept entries lack
// is missing without a look, which the extractor's way of writing makes
// safe: it makes the folders of a path one by one, each by a new folder,
// and puts a file in place by renaming a new temporary file over whatever
// is there, so nothing another program put there meanwhile is gone through.
class DriveTarget : public Target {
 public:
  // The directory `folder`, resolved; nothing read of its folders is kept.
  void set_folder(const ResolvedPath& folder);
  const ResolvedPath& folder() const { return folder_; }

  std::string dos_path() const override { return folder_.dos(); }
  bool resolve(const std::vector<std::string>& names, std::string* host_path) const override;
  void made(const std::string& host_path) const override;

 private:
  ResolvedPath folder_;
  // What the target knows of its disk, not what it is: it changes as
  // resolutions read folders and as entries are made.
  mutable FolderNames names_;
};

// Whether a target was found, or why not.
enum class TargetStatus {
  kFound,
  kInvalidParameter,  // an argument that is not "/eDIR"
  kInvalidDrive,      // the drive is not mapped, or the path leaves it or holds a NUL byte
  kInvalidDirectory,  // no such directory
  kAccessDenied,      // on a write-protected disk
};

// The status of a search for a target, with the argument or directory it
// concerns, as the user gave it (the current directory's DOS path when none
// was given).
struct TargetResult {
  TargetStatus status = TargetStatus::kFound;
  std::string subject;

  bool found() const { return status == TargetStatus::kFound; }
};

// The DOS message for a target that was not found: "Invalid parameter - ",
// "Invalid drive specification - ", "Invalid directory - " or "Access
// denied - ", followed by the subject. Empty for kFound.
std::string target_message(const TargetResult& result);

// Resolves `directory` (the current directory when empty) as `target`: an
// existing, writable directory. Returns kFound, or why it cannot be one;
// `target` is set only when found.
TargetResult open_target(const std::string& directory, DriveTarget* target);

// What our own archive programs' arguments (after argument zero) ask for,
// read by the one rule of archive/sfx_command.h.
SfxCommand read_sfx_command(const std::vector<std::string>& arguments);

// The target of our own archive programs' arguments: "/eDIR", or the
// current directory without one. Returns kInvalidParameter for any other
// argument, otherwise what open_target returns.
TargetResult find_target(const std::vector<std::string>& arguments, DriveTarget* target);

#endif  // COMMAND_HOST_DRIVE_TARGET_H_
