// The check of a disk set in the DOS build: DOS hands INSTALL.EXE no DISKs
// to check (start_with_command_line never asks for a check there), and the
// program's one segment keeps its room for the installation.
#include "install/install.h"

int check_disk_set(const std::string& /*installer_path*/) {
  write_line("This INSTALL checks no disk set: run INSTALL --check DISK... on a host.");
  return 255;
}
