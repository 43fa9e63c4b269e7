// The entry actions: copies, archives and deletions, in list order, with the
// disk prompt whenever a file to take from the source is missing.
#include "install/install.h"

namespace {

// The longest path a copy may name: a 144-character field.
constexpr size_t kMaxCopyPath = 144;

// The extensions an older file may be set aside under: ~00 to ~99.
constexpr int kAsideNames = 100;

bool run_archive(const std::string& source_directory, const std::string& name,
                 const std::string& destination_directory) {
  const std::string archive = merge_path("", source_directory, name, "");
  if (execute_program(archive, "/e" + destination_directory) == 0) return true;
  write_line("Error extracting archive...");
  return false;
}

// True when both files exist and hold as many bytes.
bool same_size(const std::string& a, const std::string& b) {
  long long size_a;
  long long size_b;
  return file_size(a, &size_a) && file_size(b, &size_b) && size_a == size_b;
}

// A name for the older file `path` while a copy replaces it: in its folder,
// the first 8 characters of its name before any dot, with the extension ~00
// to ~99, the first that no file has yet, so that it is a DOS name whatever
// the name was. False when all are taken.
bool find_aside_name(const std::string& path, std::string* aside) {
  const size_t name_start = path.find_last_of("\\/:") + 1;  // 0 when there is none
  size_t name_end = path.find('.', name_start);
  if (name_end - name_start > 8) name_end = name_start + 8;  // also when there is no dot
  for (int number = 0; number < kAsideNames; ++number) {
    *aside = path.substr(0, name_end) + ".~" + static_cast<char>('0' + number / 10) +
             static_cast<char>('0' + number % 10);
    if (!file_exists(*aside)) return true;
  }
  return false;
}

// Sets the older file `path` aside under a new name, `aside`, for the copy
// to make a new one. False when no name is free or the rename fails.
bool set_older_file_aside(const std::string& path, std::string* aside) {
  return find_aside_name(path, aside) && set_file_aside(path, *aside);
}

// Ends the older file's time aside: removed once the new one is complete,
// else put back under its name `path`. When that cannot be done (on DOS a
// read-only file cannot be deleted) it stays under its aside name, which a
// line names, so that nothing is lost or left behind unsaid.
void end_time_aside(bool copied, const std::string& path, const std::string& aside) {
  const bool ended = copied ? delete_file(aside) : rename_file(aside, path);
  release_file_set_aside();
  if (!ended) write_line("Older file kept as " + aside);
}

// Asks for the disk that holds `name` and returns the key struck (or what
// the input gives besides keys); the prompt is shown again when the program
// goes on after a stop.
int ask_for_disk(const std::string& directory, const std::string& name) {
  int key;
  do {
    write_line(directory + " does not contain " + name +
               ". \nPlease change disks and strike any key; or ^C to cancel.");
  } while ((key = read_key()) == kResumed);
  return key;
}

}  // namespace

bool has_file(const std::string& directory, const std::string& name) {
  if (directory.empty()) return file_exists(name);
  return file_exists(merge_path("", directory, name, ""));
}

DiskWait wait_for_disk(const std::string& directory, const std::string& name) {
  while (!has_file(directory, name)) {
    const int key = ask_for_disk(directory, name);
    if (key == kBreak) return DiskWait::kBroken;
    if (key == kEndOfInput) {
      write_line("\nNo more input: installation cancelled.");
      return DiskWait::kNoMoreInput;
    }
    change_disks();
  }
  return DiskWait::kFound;
}

bool copy_file(const std::string& source_directory, const std::string& name,
               const std::string& destination_directory) {
  if (name.size() + source_directory.size() + 1 > kMaxCopyPath ||
      name.size() + destination_directory.size() + 1 > kMaxCopyPath) {
    return false;
  }
  const std::string from = merge_path("", source_directory, name, "");
  const std::string to = merge_path("", destination_directory, name, "");
  const std::string command = "copy " + from + " " + to;
  write_line(command);
  // An older file goes out of the way first: some interpreters empty the
  // target before they write (DOS's COPY: a full disk leaves a short file
  // under the old name), and with it gone, whatever the copy leaves under
  // the name is its own.
  long long older_size;
  std::string aside;
  if (file_size(to, &older_size) && !set_older_file_aside(to, &aside)) {
    write_line("Error copying file...");
    return false;
  }
  const bool fresh = !file_exists(to);
  // The interpreter's status is checked and the copy confirmed, since some
  // interpreters (DOS's COMMAND.COM /C) report success for a copy that
  // failed.
  const bool copied = run_command(command) == 0 && same_size(from, to);
  if (!copied && fresh) delete_file(to);
  if (!aside.empty()) end_time_aside(copied, to, aside);
  if (!copied) write_line("Error copying file...");
  return copied;
}

PassResult process_entries(const std::vector<std::string>& entries,
                           const std::string& source_directory,
                           const std::string& destination_directory) {
  bool failed = false;
  for (const std::string& entry : entries) {
    const char action = entry[0];
    const std::string name = entry.substr(1);
    if (action == '-') {
      delete_file(merge_path("", destination_directory, name, ""));
      continue;
    }
    const DiskWait wait = wait_for_disk(source_directory, name);
    if (wait == DiskWait::kNoMoreInput) return PassResult::kCancelled;
    if (wait == DiskWait::kBroken) return PassResult::kBroken;
    const bool done = action == '*' ? run_archive(source_directory, name, destination_directory)
                                    : copy_file(source_directory, name, destination_directory);
    failed = failed || !done;
  }
  return failed ? PassResult::kErrors : PassResult::kComplete;
}
