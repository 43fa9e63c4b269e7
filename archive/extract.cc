// The extractor stub of a self-extracting archive program. Run as
// "NAME /eDIR" it unpacks its archive into the DOS directory DIR (the
// current directory without /e), one line per file once it is in place,
// by the rules of archive/extractor.h.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/extractor.h"
#include "command/host/drive_target.h"
#include "system/system.h"

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return kExtractionFailed;
  DriveTarget target;
  Extraction extraction;
  extraction.target = &target;
  extraction.program = program_path();
  extraction.umask = process_umask();
  std::string message;
  if (!find_target(std::vector<std::string>(argv + 1, argv + argc), &target, &message)) {
    write_line(message);
    return kExtractionFailed;
  }
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const int status = extract_own_archive(self, extraction);
  if (self >= 0) close(self);
  return status;
}
