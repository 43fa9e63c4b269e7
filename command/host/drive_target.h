// A DOS directory on a mapped drive as the target of an extraction: member
// names are resolved through the drive layer, so they match existing
// entries whatever their letter case and never lead out of the drive.
#ifndef COMMAND_HOST_DRIVE_TARGET_H_
#define COMMAND_HOST_DRIVE_TARGET_H_

#include <string>
#include <vector>

#include "archive/extractor.h"
#include "drives/drives.h"

class DriveTarget : public Target {
 public:
  // The directory `folder`, resolved.
  void set_folder(const ResolvedPath& folder) { folder_ = folder; }
  const ResolvedPath& folder() const { return folder_; }

  std::string dos_path() const override { return folder_.dos(); }
  bool resolve(const std::vector<std::string>& names, std::string* host_path) const override;

 private:
  ResolvedPath folder_;
};

// Resolves `directory` (the current directory when empty) as a target: an
// existing, writable directory. False otherwise, with `message` set to the
// DOS message for an unmapped drive, a missing directory or a write-protected
// disk.
bool open_target(const std::string& directory, DriveTarget* target, std::string* message);

// The target of our own archive programs' arguments: "/eDIR", or the
// current directory without one. False with `message` set for any other
// argument ("Invalid parameter - ") and for a target open_target refuses.
bool find_target(const std::vector<std::string>& arguments, DriveTarget* target,
                 std::string* message);

#endif  // COMMAND_HOST_DRIVE_TARGET_H_
