// The destination prompt, written straight to the console so that it stays
// on the screen when standard output is redirected.
#include "install/install.h"

namespace {

// 76 typed characters and the Enter.
constexpr int kLineMaximum = 77;

}  // namespace

bool ask_destination(const std::string& title, std::string* destination) {
  clear_screen();
  console_write("\n\n\n\n\n");
  console_write(title + " will be installed in the directory  " + *destination + " \n\r\n\n");
  std::string typed;
  if (!console_read_line("Press ENTER to accept this, or enter a different directory: ",
                         kLineMaximum, &typed)) {
    return false;
  }
  if (!typed.empty()) {
    const PathParts parts = split_path(typed);
    *destination = merge_path(parts.drive, parts.directory, parts.name, parts.extension);
  }
  write_line("\n");
  return true;
}
