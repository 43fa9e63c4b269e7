// Fuzz target for the list file reader: any bytes as A:\INSTALL.LST, read as
// the run reads them. Whatever the input, the reader must stay within its
// limits: a title of at most 38 characters, a destination of at most 142,
// at most 15 entries of 2 to 12 characters without blanks or control bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "install/install.h"
#include "drives/drives.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "list file invariant broken: %s\n", what);
    abort();
  }
}

char g_folder[] = "/tmp/list-fuzz-XXXXXX";

void remove_folder() {
  unlink((std::string(g_folder) + "/INSTALL.LST").c_str());
  rmdir(g_folder);
}

// A drive A: of its own, removed at exit, and standard output out of the way
// of the messages the reader writes.
const std::string& list_folder() {
  static const std::string folder = [] {
    char* pattern = g_folder;
    check(mkdtemp(pattern) != nullptr, "temporary folder");
    std::atexit(remove_folder);
    drive_layer().map_drive('A', {pattern});
    drive_layer().set_current_drive('A');
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    return std::string(pattern);
  }();
  return folder;
}

bool is_blank_or_control(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = list_folder() + "/INSTALL.LST";
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr && std::fwrite(data, 1, size, file) == size, "write the list file");
  std::fclose(file);

  ListFile list;
  std::string destination;
  check(open_list_file(find_source_dir("A:\\INSTALL.EXE"), &list), "open");
  if (!read_title(&list)) return 0;
  check(list.title.size() <= kMaxTitle, "title length");
  if (!read_default_destination(&list, &destination)) return 0;
  check(destination.size() <= kMaxDestination, "destination length");
  const PathParts parts = split_path(destination);
  check(merge_path(parts.drive, parts.directory, parts.name, parts.extension).size() <=
            destination.size() + 2,
        "split and merge");
  const int count = read_entries(&list);
  if (count < 0) return 0;
  check(static_cast<size_t>(count) == list.entries.size() && list.entries.size() <= kMaxEntries,
        "entry count");
  for (const std::string& entry : list.entries) {
    check(entry.size() >= 2 && entry.size() <= kMaxEntry, "entry length");
    for (char c : entry) check(!is_blank_or_control(c), "entry characters");
  }
  return 0;
}
