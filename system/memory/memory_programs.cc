// The command interpreter's platform on the in-memory machine: its drives,
// COPY of one file, and its programs, which are archive programs alone. The
// interpreter itself is the real one (command/interpreter.h), run in-process.
#include <algorithm>
#include <cctype>

#include "command/platform.h"
#include "system/memory/memory_system.h"
#include "system/system.h"

namespace {

MemorySystem& machine() { return memory_system(); }

// What a full disk leaves of a file being written.
enum class FullDisk {
  kKeepsTheOlder,     // as our archive programs: the older file as it was
  kLeavesWhatFitted,  // as DOS's COPY, which empties the target first: half the new file
};

// Writes a file for COPY or an archive: false when a failure was planned
// (the disk is full).
bool put_file(const MemorySystem::Place& place, const std::string& content, FullDisk full_disk) {
  MemorySystem& m = machine();
  const bool fits = !m.fails(Operation::kWriteFile);
  if (!fits && full_disk == FullDisk::kKeepsTheOlder) return false;
  const std::string written = fits ? content : content.substr(0, content.size() / 2);
  MemorySystem::Node* existing = m.find(place);
  if (existing != nullptr) {
    existing->content = written;
  } else {
    (*m.disk(place.drive))[place.key()] = MemorySystem::Node{false, place.names.back(), written};
  }
  return fits;
}

// Unpacks an archive program's "NAME=CONTENT" lines into the folder its
// "/eDIR" argument names (the current directory without one), as its own
// program would, messages and all.
int extract(const std::string& program, const std::vector<std::string>& arguments) {
  MemorySystem& m = machine();
  std::string directory = current_directory();
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].size() > 2 && same_ignoring_case(arguments[i].substr(0, 2), "/e")) {
      directory = arguments[i].substr(2);
    }
  }
  MemorySystem::Place target;
  const MemorySystem::Node* folder = m.resolve(directory, &target) ? m.find(target) : nullptr;
  if (folder == nullptr || !folder->folder) {
    write_line("Invalid directory - " + directory);
    return 1;
  }
  size_t start = sizeof kArchiveMagic - 1;
  while (start < program.size()) {
    size_t end = program.find('\n', start);
    if (end == std::string::npos) end = program.size();
    const std::string line = program.substr(start, end - start);
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    MemorySystem::Place member = target;
    member.names.push_back(line.substr(0, equals));
    if (!put_file(member, line.substr(equals + 1), FullDisk::kKeepsTheOlder)) {
      write_line("Insufficient disk space");
      return 1;
    }
    write_line("  Extracting " + merge_path("", directory, line.substr(0, equals), ""));
  }
  return 0;
}

}  // namespace

bool select_drive(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (machine().drives.count(upper) == 0) return false;
  machine().current_drive = upper;
  return true;
}

CopyStatus copy_one_file(const std::string& from, const std::string& to) {
  MemorySystem& m = machine();
  MemorySystem::Place source;
  MemorySystem::Place target;
  const MemorySystem::Node* file = m.resolve(from, &source) ? m.find(source) : nullptr;
  if (file == nullptr || file->folder) return CopyStatus::kSourceNotFound;
  if (!m.resolve(to, &target)) return CopyStatus::kInvalidDrive;
  const MemorySystem::Node* there = m.find(target);
  if (there != nullptr && there->folder) {
    target.names.push_back(source.names.back());
    there = m.find(target);
  }
  if (target.drive == source.drive && target.key() == source.key()) return CopyStatus::kOntoItself;
  if (!m.folder_exists(target) || (there != nullptr && there->folder)) {
    return CopyStatus::kTargetFailed;
  }
  if (!put_file(target, file->content, FullDisk::kLeavesWhatFitted)) return CopyStatus::kDiskFull;
  return CopyStatus::kCopied;
}

bool locate_file(const std::string& dos_path, std::string* found) {
  MemorySystem::Place place;
  const MemorySystem::Node* file =
      machine().resolve(dos_path, &place) ? machine().find(place) : nullptr;
  if (file == nullptr || file->folder) return false;
  *found = dos_path;
  return true;
}

// An archive program is intact when each of its lines is a member
// ("NAME=CONTENT"); the bytes it unpacks are the contents'.
ArchiveReport test_archive(const std::string& path) {
  ArchiveReport report;
  std::string content;
  if (!machine().read_file(path, &content) ||
      content.compare(0, sizeof kArchiveMagic - 1, kArchiveMagic) != 0) {
    return report;
  }
  report.outcome = ArchiveTest::kIntact;
  size_t start = sizeof kArchiveMagic - 1;
  while (start < content.size()) {
    const size_t end = std::min(content.find('\n', start), content.size());
    const size_t equals = content.find('=', start);
    if (equals >= end && end > start) {
      report.outcome = ArchiveTest::kDamaged;
      report.detail = "a line that is no member: " + content.substr(start, end - start);
      return report;
    }
    report.unpacked_bytes += static_cast<long long>(end - std::min(equals + 1, end));
    start = end + 1;
  }
  return report;
}

// Only archive programs run; any other file cannot be started.
int run_program(const std::string& dos_path, const std::vector<std::string>& arguments) {
  std::string content;
  if (!machine().read_file(dos_path, &content) ||
      content.compare(0, sizeof kArchiveMagic - 1, kArchiveMagic) != 0) {
    return -1;
  }
  return extract(content, arguments);
}
