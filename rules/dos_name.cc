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

// The characters DOS refuses in any name it makes.
bool is_refused_character(char c) {
  static const char kRefused[] = "\"*+,/:;<=>?[\\]|";
  if (static_cast<unsigned char>(c) < ' ') return true;
  for (const char* r = kRefused; *r != '\0'; ++r) {
    if (c == *r) return true;
  }
  return false;
}

bool is_dos_name_character(char c) { return c != ' ' && c != '.' && !is_refused_character(c); }

// Copies the first `limit` of the `length` characters at `part` to `out`,
// without the blanks at their end; returns how many it copied.
int copy_cut_part(const char* part, int length, int limit, char* out) {
  int size = length < limit ? length : limit;
  while (size > 0 && part[size - 1] == ' ') --size;
  for (int i = 0; i < size; ++i) out[i] = part[i];
  return size;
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

int make_dos_name(const char* name, int length, char* made) {
  int dot = 0;
  while (dot < length && name[dot] != '.') ++dot;
  for (int i = 0; i < length; ++i) {
    if (is_refused_character(name[i]) || (name[i] == '.' && i != dot)) return -1;
  }
  int size = copy_cut_part(name, dot, 8, made);
  if (size == 0) return -1;
  if (dot < length) {
    const int extension = copy_cut_part(name + dot + 1, length - dot - 1, 3, made + size + 1);
    if (extension > 0) {
      made[size] = '.';
      size += 1 + extension;
    }
  }
  return size;
}
