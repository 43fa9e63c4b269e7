// Start-up: the constructors, the program's own path and its environment,
// both from the environment block whose segment DOS leaves at PSP:2Ch.
#include "system/dos/dos.h"
#include "system/system.h"

namespace {

// The PSP lies at offset 0 of the program's segment.
constexpr uint16_t kEnvironmentSegmentOffset = 0x2c;
// DOS's environment block is at most 32 KiB.
constexpr uint16_t kMaxEnvironment = 0x8000;
// The command tail: a length byte, then at most 127 bytes.
constexpr uint16_t kTailOffset = 0x80;
constexpr uint16_t kMaxTail = 127;

std::string g_program_path;

uint16_t environment_segment() {
  return *reinterpret_cast<volatile uint16_t*>(kEnvironmentSegmentOffset);
}

// The zero-ended string at segment:offset; `offset` moves past its zero.
std::string far_string(uint16_t segment, uint16_t* offset) {
  std::string text;
  while (*offset < kMaxEnvironment) {
    const char c = static_cast<char>(read_far_byte(segment, (*offset)++));
    if (c == '\0') break;
    text += c;
  }
  return text;
}

// The block holds NAME=VALUE strings up to an empty one; then, from DOS 3
// on, a count of further strings (1) and the program's full path.
std::string program_path_from_environment() {
  if (system_major_version() < 3) return "";
  const uint16_t segment = environment_segment();
  uint16_t offset = 0;
  while (!far_string(segment, &offset).empty()) {
  }
  const uint16_t count = static_cast<uint16_t>(read_far_byte(segment, offset) |
                                               read_far_byte(segment, offset + 1) << 8);
  if (count == 0) return "";
  offset = static_cast<uint16_t>(offset + 2);
  return far_string(segment, &offset);
}

}  // namespace

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

// main's argument count, which the entry hands it.
extern "C" {
int start_argument_count = 0;
}

// Called by the entry before main; returns main's argument vector: the
// program's path, then the words of the command tail at PSP:80h (a length
// byte and the text, which COMMAND.COM starts with a space).
extern "C" char** start_runtime() {
  for (void (**constructor)() = __init_array_start; constructor != __init_array_end;
       ++constructor) {
    (*constructor)();
  }
  static std::string argument_zero;
  static char tail[kMaxTail + 1];
  static char* arguments[1 + kMaxTail / 2 + 2];
  argument_zero = program_path_from_environment();
  arguments[0] = &argument_zero[0];
  int count = 1;
  const uint8_t length = *reinterpret_cast<volatile uint8_t*>(kTailOffset);
  for (uint16_t i = 0; i < length && i < kMaxTail; ++i) {
    const char c = *reinterpret_cast<volatile char*>(kTailOffset + 1 + i);
    const bool blank = c == ' ' || c == '\t';
    tail[i] = blank ? '\0' : c;
    if (!blank && (i == 0 || tail[i - 1] == '\0')) arguments[count++] = &tail[i];
  }
  start_argument_count = count;
  return arguments;
}

bool environment_value(const char* name, std::string* value) {
  const std::string prefix = std::string(name) + "=";
  const uint16_t segment = environment_segment();
  uint16_t offset = 0;
  for (std::string entry; !(entry = far_string(segment, &offset)).empty();) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      *value = entry.substr(prefix.size());
      return true;
    }
  }
  return false;
}

bool start_system(const char* argument_zero) {
  g_program_path = argument_zero;
  return true;
}

// DOS's drives are the machine's own: the command line names none. The
// entry always gives argument zero.
Startup start_with_command_line(int /*count*/, char** arguments) {
  return start_system(arguments[0]) ? Startup::kInstall : Startup::kRefused;
}

std::string describe_command_line() {
  return "INSTALL [/?]\n"
         "\n"
         "  /?  Shows this help; nothing is installed.\n"
         "\n"
         "Start it from the product's first disk: A:\\INSTALL.\n";
}

const std::string& program_path() { return g_program_path; }

int system_major_version() {
  DosRegisters r;
  r.ax = 0x3000;
  call_dos(&r);
  return r.ax & 0xff;
}
