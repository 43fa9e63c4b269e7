// The host's extractor stub of a self-extracting archive program of our own
// format. Run as "NAME /eDIR" it unpacks its archive into the DOS directory
// DIR (the current directory without /e), one line per file once it is in
// place, by the rules of archive/extractor.h; "/l" lists its members, "/t"
// tests it and "/?" shows its help: all as command.com runs such a program
// itself (run_own_archive).
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command/host/dos_program.h"
#include "system/system.h"

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return kExtractionFailed;
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const FileBytes file = FileBytes::of(self);
  const int status = run_own_archive(program_path(), self >= 0 ? &file : nullptr,
                                     std::vector<std::string>(argv, argv + argc));
  if (self >= 0) close(self);
  return status;
}
