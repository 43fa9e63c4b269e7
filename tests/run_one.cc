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

struct [[gnu::packed]] ExecBlock {
  uint16_t environment;  // 0: a copy of this program's
  uint16_t tail_offset;
  uint16_t tail_segment;
  uint16_t first_fcb_offset;
  uint16_t first_fcb_segment;
  uint16_t second_fcb_offset;
  uint16_t second_fcb_segment;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !same_ignoring_case(argv[1], "/c")) return kFailed;
  std::string arguments;
  for (int i = 3; i < argc; ++i) arguments += std::string(" ") + argv[i];
  char tail[128];
  if (arguments.size() > 126) return kFailed;
  tail[0] = static_cast<char>(arguments.size());
  arguments.copy(tail + 1, arguments.size());
  tail[1 + arguments.size()] = '\r';
  const uint16_t segment = program_segment();
  ExecBlock block = {0, offset_of(tail), segment, 0x5c, segment, 0x6c, segment};
  if (dos_exec(argv[2], &block) != 0) return kFailed;
  DosRegisters r;
  r.ax = 0x4d00;  // the child's return code
  call_dos(&r);
  return r.ax & 0xff;
}
