// What our archive programs write for /l, for the tests that check it.
#ifndef TESTS_SFX_LINES_H_
#define TESTS_SFX_LINES_H_

#include <string>

#include "archive/crc32.h"
#include "archive/sfx_command.h"

// The line of /l, with its end, for a file member `name` holding `data`.
inline std::string file_member_line(const std::string& data, const std::string& name) {
  return sfx_member_line(data.size(), crc32_update(0, data.data(), data.size()), false,
                         name.c_str()) +
         "\n";
}

#endif  // TESTS_SFX_LINES_H_
