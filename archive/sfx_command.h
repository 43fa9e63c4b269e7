// The command line of our archive programs and the lines they write beyond
// extraction, shared by the DOS stub (archive/dos/) and command.com (which
// runs such programs itself), so that the two answer alike. Plain C++ over
// the string class, which the DOS runtime has.
#ifndef ARCHIVE_SFX_COMMAND_H_
#define ARCHIVE_SFX_COMMAND_H_

#include <stdint.h>

#include <string>

// What an archive program is asked to do.
enum class SfxAction {
  kExtract,  // unpack: every argument is "/eDIR", or there is none
  kList,     // "/l", alone: a line per member, nothing written
  kTest,     // "/t", alone: check the whole archive, nothing written
  kHelp,     // "/?", wherever it stands
  kInvalid,  // anything else: extraction refuses the argument `invalid`
};

// An archive program's arguments, read.
struct SfxCommand {
  SfxAction action = SfxAction::kExtract;
  int target = -1;   // the index of the last "/eDIR", whose DIR is the target; -1 without one
  int invalid = -1;  // the index of the first argument that is no "/eDIR"; -1 without one
};

// Reads the `count` arguments after argument zero. "/?" anywhere asks for
// help; "/l" or "/t" as the only argument lists or tests; otherwise the
// arguments are extraction's, where each must be "/eDIR" (the last one
// counts), so that "/l" beside any other argument is the invalid one, as
// it always was. Switches take their letter in either case.
SfxCommand parse_sfx_command(int count, const char* const* arguments);

// The help of "/?" after "Usage: " and the program's DOS path: the usage,
// what each switch does, and the exit statuses; its lines are separated by
// "\n", and the last has none.
extern const char kSfxHelp[];

// The line that "/l" and "/t" write for a member: its size (at least 10
// columns, right-aligned) and the CRC-32 of its data (8 hexadecimal
// digits), or "<DIR>" for a folder, then its name as stored with
// backslashes for slashes ("     <DIR>            GFX\").
std::string sfx_member_line(unsigned long size, uint32_t checksum, bool folder, const char* name);

// The line of "/t" once the whole archive is checked.
extern const char kSfxIntact[];

#endif  // ARCHIVE_SFX_COMMAND_H_
