// INSTALL: puts a product from its distribution disks onto a hard disk.
#include <string>

#include "install/install.h"

namespace {

constexpr int kFailed = 255;

constexpr char kVersion[] = "INSTALL 1.0\n";

// The help is this text, the platform's usage and the exit statuses, which
// the product's batch files test.
constexpr char kAbout[] =
    "Installs a product from its distribution disks onto a hard disk: reads the\n"
    "list file INSTALL.LST beside INSTALL on the first disk, asks for the\n"
    "destination directory, copies and unpacks the product's files there, and\n"
    "asks for each further disk when a file is not on the one in its drive.\n"
    "\n";
constexpr char kStatuses[] =
    "\n"
    "Exit status: 1 when the installation completed, 255 after any failure\n"
    "(nothing or not everything installed), 0 after this help.\n";

// Shows `text` on standard output: status 0, or a failure when it cannot.
int show(const std::string& text) { return write_text(text) == 0 ? 0 : kFailed; }

}  // namespace

int main(int argument_count, char** arguments) {
  // "/?" is how every DOS program is asked for its help.
  const bool asks_help = argument_count > 1 && std::string(arguments[1]) == "/?";
  switch (asks_help ? Startup::kHelp : start_with_command_line(argument_count, arguments)) {
    case Startup::kInstall:
      return run_installation(program_path());
    case Startup::kHelp:
      return show(kAbout + describe_command_line() + kStatuses);
    case Startup::kVersion:
      return show(kVersion);
    case Startup::kCheck:
      return check_disk_set(program_path());
    case Startup::kRefused:
      break;
  }
  return kFailed;
}
