// Fuzz target for the list file reader: any bytes as A:\INSTALL.LST on the
// in-memory system, read as the run reads them. Whatever the input, the
// reader must stay within its limits: a title of at most 38 characters, a
// destination of at most 142, at most 15 entries of 2 to 12 characters
// without blanks or control bytes; and it says why whenever it refuses the
// file, in one line naming it, and says nothing otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "install/install.h"
#include "system/memory/memory_system.h"

namespace {

const char kListPath[] = "A:\\INSTALL.LST";

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "list file invariant broken: %s\n", what);
    std::abort();
  }
}

bool is_blank_or_control(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f;
}

// A refusal is one line of standard output that ends with the list file's
// path.
void check_refusal(const MemorySystem& machine) {
  const std::string& out = machine.standard_output;
  const std::string end = std::string(kListPath) + "\n";
  check(out.size() > end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0,
        "a refusal names the list file");
  check(out.find('\n') == out.size() - 1, "a refusal is one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySystem& machine = memory_system();
  machine.reset();
  machine.map_drive('A');
  machine.write_file(kListPath, std::string(reinterpret_cast<const char*>(data), size));

  ListFile list;
  std::string destination;
  check(open_list_file(find_source_dir("A:\\INSTALL.EXE"), &list), "open");
  check(list.path == kListPath, "list file path");
  if (!read_title(&list)) {
    check_refusal(machine);
    return 0;
  }
  check(list.title.size() <= kMaxTitle, "title length");
  if (!read_default_destination(&list, &destination)) {
    check_refusal(machine);
    return 0;
  }
  check(destination.size() <= kMaxDestination, "destination length");
  const PathParts parts = split_path(destination);
  check(merge_path(parts.drive, parts.directory, parts.name, parts.extension).size() <=
            destination.size() + 2,
        "split and merge");
  const int count = read_entries(&list);
  if (count < 0) {
    check_refusal(machine);
    return 0;
  }
  check(machine.standard_output.empty(), "nothing said of a list that is read");
  check(static_cast<size_t>(count) == list.entries.size() && list.entries.size() <= kMaxEntries,
        "entry count");
  for (const std::string& entry : list.entries) {
    check(entry.size() >= 2 && entry.size() <= kMaxEntry, "entry length");
    for (char c : entry) check(!is_blank_or_control(c), "entry characters");
  }
  return 0;
}
