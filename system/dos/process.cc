// The command interpreter, started with EXEC and waited for.
#include <vector>

#include "system/dos/dos.h"
#include "system/system.h"

namespace {

// A command tail is a length byte, at most 126 characters and a carriage
// return; DOS programs take 125 of them, which leaves 121 for the command
// after " /c ".
constexpr size_t kMaxCommand = 121;

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;

// The PSP's file control blocks, which EXEC copies into the child's PSP.
constexpr uint16_t kFirstFcb = 0x5c;
constexpr uint16_t kSecondFcb = 0x6c;

struct [[gnu::packed]] ExecBlock {
  uint16_t environment;  // 0: a copy of this program's
  uint16_t tail_offset;
  uint16_t tail_segment;
  uint16_t first_fcb_offset;
  uint16_t first_fcb_segment;
  uint16_t second_fcb_offset;
  uint16_t second_fcb_segment;
};

// Runs `program` with the tail " /c COMMAND". Returns its return code (4Dh),
// or -1 with `error` set to DOS's error code when it could not be started.
int run_interpreter(const std::string& program, const std::string& command, int* error) {
  *error = 0;
  if (!is_dos_text(program)) {
    *error = kFileNotFound;
    return -1;
  }
  const std::string arguments = " /c " + command;
  char tail[128];
  tail[0] = static_cast<char>(arguments.size());
  arguments.copy(tail + 1, arguments.size());
  tail[1 + arguments.size()] = '\r';
  const uint16_t segment = program_segment();
  ExecBlock block = {0, offset_of(tail), segment, kFirstFcb, segment, kSecondFcb, segment};
  *error = dos_exec(program.c_str(), &block);
  if (*error != 0) return -1;
  DosRegisters r;
  r.ax = 0x4d00;
  call_dos(&r);
  return r.ax & 0xff;
}

// Where "command.com" is looked for when COMSPEC does not serve: the current
// directory, then each directory of PATH.
std::vector<std::string> fallback_interpreters() {
  std::vector<std::string> found = {merge_path("", current_directory(), "COMMAND.COM", "")};
  std::string path;
  if (!environment_value("PATH", &path)) return found;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      found.push_back(merge_path("", path.substr(start, end - start), "COMMAND.COM", ""));
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

bool command_interpreter_present() {
  std::string comspec;
  return environment_value("COMSPEC", &comspec) && !comspec.empty() && file_exists(comspec);
}

int run_command(const std::string& command) {
  if (command.size() > kMaxCommand) return -1;
  int error = kFileNotFound;
  int result = -1;
  std::string comspec;
  if (environment_value("COMSPEC", &comspec) && !comspec.empty()) {
    result = run_interpreter(comspec, command, &error);
  }
  if (error != kFileNotFound && error != kPathNotFound) return result;
  for (const std::string& interpreter : fallback_interpreters()) {
    result = run_interpreter(interpreter, command, &error);
    if (error != kFileNotFound && error != kPathNotFound) break;
  }
  return result;
}
