// COPY SRC DST for one file, with the messages DOS users know.
#include "command/commands.h"
#include "command/platform.h"
#include "system/system.h"

namespace {

// Turns each failure status into its message; source-side failures name SRC, and target-side
// failures name DST.
std::string failure_message(CopyStatus status, const std::string& from, const std::string& to) {
  switch (status) {
    case CopyStatus::kSourceNotFound:
      return "File not found - " + from;
    case CopyStatus::kSourceDenied:
      return "Access denied - " + from;
    case CopyStatus::kInvalidDrive:
      return "Invalid drive specification";
    case CopyStatus::kOntoItself:
      return "File cannot be copied onto itself";
    case CopyStatus::kDiskFull:
      return "Insufficient disk space";
    case CopyStatus::kTargetDenied:
      return "Access denied - " + to;
    case CopyStatus::kTargetFailed:
    case CopyStatus::kCopied:
      break;
  }
  // Reached for kTargetFailed, for kCopied and for any status the switch does not list, so each of
  // these reports a creation error on DST.
  return "File creation error - " + to;
}

}  // namespace

int copy_command(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    write_line("Required parameter missing");
    return 1;
  }
  // Only the first surplus argument is named, so with arguments A B C D the message is "Too many
  // parameters - C".
  if (arguments.size() > 2) {
    write_line("Too many parameters - " + arguments[2]);
    return 1;
  }
  const CopyStatus status = copy_one_file(arguments[0], arguments[1]);
  if (status == CopyStatus::kCopied) {
    write_line("        1 file(s) copied");
    return 0;
  }
  // The failure message comes first, then the zero count, so every failed copy writes exactly two
  // lines.
  write_line(failure_message(status, arguments[0], arguments[1]));
  write_line("        0 file(s) copied");
  return 1;
}
