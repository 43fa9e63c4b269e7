// RUNONE.EXE, a command interpreter for the DOS tests: run as "/c PROGRAM
// ARGUMENTS", it starts PROGRAM (a path) with ARGUMENTS and ends with the
// program's status. DOSBox's COMMAND.COM always ends with status 0 after
// "/c", so an installer cannot see through it that an archive program
// failed; with this one as COMSPEC it can, as with an interpreter that hands
// the status back.
#include "system/dos/dos.h"
#include "system/system.h"

namespace {

constexpr int kFailed = 255;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !same_ignoring_case(argv[1], "/c")) return kFailed;
  std::string arguments;
  for (int i = 3; i < argc; ++i) arguments += std::string(" ") + argv[i];
  int error;
  const int status = run_program(argv[2], arguments, &error);
  return status < 0 ? kFailed : status;
}
