#include "rules/dos_name.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the `length` characters at `base` name a device, in any case.
bool is_device_name(const char* base, int length) {
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* device : kDevices) {
    int i = 0;
    while (i < length && device[i] != '\0' && upper(base[i]) == device[i]) ++i;
    if (i == length && device[i] == '\0') return true;
  }
  return false;
}

bool is_dos_name_character(char c) {
  static const char kForbidden[] = "\"*+,./:;<=>?[\\]|";
  if (static_cast<unsigned char>(c) <= ' ') return false;
  for (const char* f = kForbidden; *f != '\0'; ++f) {
    if (c == *f) return false;
  }
  return true;
}

}  // namespace

bool is_dos_name(const char* name, int length) {
  int base = 0;
  while (base < length && name[base] != '.') ++base;
  const int extension = base < length ? length - base - 1 : -1;
  if (base == 0 || base > 8 || extension == 0 || extension > 3 || is_device_name(name, base)) {
    return false;
  }
  for (int i = 0; i < length; ++i) {
    if (i != base && !is_dos_name_character(name[i])) return false;
  }
  return true;
}
