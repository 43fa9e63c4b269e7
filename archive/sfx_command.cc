/*
 * Parses an archive program's arguments into an action and two indices, and holds the help text,
 * the intact message and the member lines of /l and /t. parse_sfx_command scans every argument
 * once, keeping the index of the last /e argument and of the first other one. It then picks the
 * action by priority: help, then a lone /l or /t, then invalid, and otherwise extraction.
 * sfx_member_line builds its columns backwards in a fixed buffer before appending the name.
 */
#include "archive/sfx_command.h"

namespace {

// The letter of a switch, "/" and one character, in lower case; 0 for any
// other argument.
char switch_letter(const char* argument) {
  // Exactly two characters. OR-ing with 0x20 lowers an ASCII letter, so "/L" and "/l" both give
  // 'l'.
  const bool is_switch = argument[0] == '/' && argument[1] != '\0' && argument[2] == '\0';
  return is_switch ? static_cast<char>(argument[1] | 0x20) : '\0';
}

}  // namespace

SfxCommand parse_sfx_command(int count, const char* const* arguments) {
  SfxCommand command;
  bool help = false;
  for (int i = 0; i < count; ++i) {
    const char* const text = arguments[i];
    help = help || switch_letter(text) == '?';
    // "/E" counts as well, and a later one replaces `target`.
    if (text[0] == '/' && (text[1] | 0x20) == 'e') {
      command.target = i;
    } else if (command.invalid < 0) {
      command.invalid = i;
    }
  }
  const char only = count == 1 ? switch_letter(arguments[0]) : '\0';
  if (help) {
    command.action = SfxAction::kHelp;
  } else if (only == 'l') {
    command.action = SfxAction::kList;
  } else if (only == 't') {
    command.action = SfxAction::kTest;
  } else if (command.invalid >= 0) {
    command.action = SfxAction::kInvalid;
  }
  return command;
}

const char kSfxHelp[] =
    " [/eDIR | /l | /t | /?]\n"
    "  /eDIR  unpack into DIR (without /e: into the current directory)\n"
    "  /l     list the files: size, CRC-32, name\n"
    "  /t     test the archive: check every file\n"
    "  /?     show this help\n"
    "/l and /t write nothing. Exit status: 0 done (/t: intact), 1 failed.";

const char kSfxIntact[] = "The archive is intact.";

std::string sfx_member_line(unsigned long size, uint32_t checksum, bool folder, const char* name) {
  // The columns, filled from the right: the size, two blanks, the CRC-32
  // and two blanks; then the name.
  char line[36];
  int at = sizeof line - 1;
  const auto put = [&](char c) { line[--at] = c; };
  put(' ');
  put(' ');
  for (int digit = 0; digit < 8; ++digit) {
    put(folder ? ' ' : "0123456789ABCDEF"[checksum & 0xf]);
    checksum >>= 4;
  }
  put(' ');
  put(' ');
  const int size_end = at;
  if (folder) {
    for (const char* c = ">RID<"; *c != '\0'; ++c) put(*c);
  } else {
    do {
      put(static_cast<char>('0' + size % 10));
      size /= 10;
    } while (size != 0);
  }
  while (size_end - at < 10) put(' ');
  line[sizeof line - 1] = '\0';
  std::string text = line + at;
  for (; *name != '\0'; ++name) text += *name == '/' ? '\\' : *name;
  return text;
}
