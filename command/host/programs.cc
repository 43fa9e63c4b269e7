// The interpreter's drives and programs on the host: programs are run by
// the roads of command/host/dos_program.h. Apart from the rest of the child processes,
// so that the installer, which runs only the interpreter, carries none of
// the DOS programs' readers.
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "command/host/dos_program.h"
#include "drives/drives.h"
#include "hostio/file_io.h"
#include "system/host/spawn.h"
#include "command/platform.h"
#include "system/system.h"

bool select_drive(char letter) { return drive_layer().set_current_drive(letter); }

bool locate_file(const std::string& dos_path, std::string* found) {
  ResolvedPath file;
  struct stat info;
  if (!drive_layer().resolve(dos_path, &file) || !file.stat(&info) || !S_ISREG(info.st_mode)) {
    return false;
  }
  *found = file.dos();
  return true;
}

namespace {

// The environment variable that allows host programs on disks to run, when
// it is "1".
constexpr char kHostProgramsVariable[] = "DOS_HOST_PROGRAMS";

// The environment variable that, when it is "1", lets no program run: an
// archive is read natively or not at all (a check of a disk set, which
// runs nothing from a disk).
constexpr char kArchivesOnlyVariable[] = "DOS_ARCHIVES_ONLY";

bool variable_is_one(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Runs the host program `program`. One on an image, which has no host path,
// runs from a copy in memory, never from a file of ours.
int run_host_program(const ResolvedPath& program, const std::vector<std::string>& argv) {
  const std::string folder = drive_layer().current_directory().host;
  if (!program.host.empty()) return spawn_and_wait(program.host, argv, folder);
  const std::unique_ptr<ByteSource> file = program.open();
  // Without close-on-exec: a script's interpreter opens it by its path.
  const int copy = memfd_create("program", 0);
  const bool copied = file != nullptr && copy >= 0 && file->copy_to(copy, 0, file->size());
  const int status = copied ? spawn_and_wait("/proc/self/fd/" + std::to_string(copy), argv, folder)
                            : -1;
  if (!copied) {
    write_all(STDERR_FILENO, "Cannot run " + program.dos() + ": " + strerror(errno) + "\n");
  }
  if (copy >= 0) close(copy);
  return status;
}

}  // namespace

// An archive appended to the program is extracted natively, a DOS program
// runs in DOSBox, and a host program (or anything else) only when
// kHostProgramsVariable allows it, after a line on standard error saying so;
// the user's permission is needed, which a disk's maker cannot give: a disk
// is untrusted, and a DOS disk holds DOS programs. With
// kArchivesOnlyVariable set, nothing but an archive is read.
int run_program(const std::string& dos_path, const std::vector<std::string>& arguments) {
  ResolvedPath program;
  if (!drive_layer().resolve(dos_path, &program)) return -1;
  std::vector<std::string> argv = arguments;
  if (argv.empty()) argv.emplace_back();
  argv[0] = dos_path;
  int status;
  const bool archives_only = variable_is_one(kArchivesOnlyVariable);
  if (extract_appended_archive(program, argv, &status,
                               archives_only ? ForeignSwitches::kAnsweredHere
                                             : ForeignSwitches::kLeftToItself)) {
    return status;
  }
  if (archives_only) {
    write_all(STDERR_FILENO, "Cannot read " + program.dos() + ": it holds no archive that is read "
                                 "natively, and " + kArchivesOnlyVariable + "=1 runs no program\n");
    return -1;
  }
  if (is_dos_program(program)) return run_in_dosbox(program, argv);
  if (!variable_is_one(kHostProgramsVariable)) {
    write_all(STDERR_FILENO, "Cannot run " + program.dos() + ": it is no DOS program; set " +
                                 kHostProgramsVariable + "=1 to run host programs from disks\n");
    return -1;
  }
  return run_host_program(program, argv);
}
