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
  const TargetResult found = find_target(std::vector<std::string>(argv + 1, argv + argc), &target);
  if (!found.found()) {
    write_line(target_message(found));
    return kExtractionFailed;
  }
  Extraction extraction;
  extraction.target = &target;
  extraction.program = program_path();
  extraction.umask = process_umask();
  extraction.on_file = [](const std::string& file) { write_line(extracted_file_line(file)); };
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const ExtractionResult result = extract_own_archive(self, extraction);
  if (self >= 0) close(self);
  if (!result.extracted()) write_line(extraction_message(result, extraction));
  return extraction_status(result);
}
