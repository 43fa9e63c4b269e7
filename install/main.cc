// INSTALL: puts a product from its distribution disks onto a hard disk.
#include "install/install.h"

int main(int /*argc*/, char** argv) {
  if (!start_system(argv[0])) return 255;
  return run_installation(program_path());
}
