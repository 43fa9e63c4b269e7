// The host's extractor stub of a self-extracting archive program of our own
// format. Run as "NAME /eDIR" it unpacks its archive into the DOS directory
// DIR (the current directory without /e), one line per file once it is in
// place, by the rules of archive/extractor.h, as command.com extracts such
// a program itself.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command/host/dos_program.h"
#include "system/system.h"

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return kExtractionFailed;
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const int status = extract_into_target(
      program_path(), std::vector<std::string>(argv, argv + argc), find_target,
      [self](const Extraction& extraction) { return extract_own_archive(self, extraction); });
  if (self >= 0) close(self);
  return status;
}
