// The entry actions: copies, archives and deletions, in list order, with the
// disk prompt whenever a file to take from the source is missing.
#include "install/install.h"

namespace {

// The longest path a copy may name: a 144-character field.
constexpr size_t kMaxCopyPath = 144;

bool run_archive(const std::string& source_directory, const std::string& name,
                 const std::string& destination_directory) {
  const std::string archive = merge_path("", source_directory, name, "");
  if (run_command(archive + " /e" + destination_directory) == 0) return true;
  write_line("Error extracting archive...");
  return false;
}

// True when both files exist and hold as many bytes.
bool same_size(const std::string& a, const std::string& b) {
  long long size_a;
  long long size_b;
  return file_size(a, &size_a) && file_size(b, &size_b) && size_a == size_b;
}

}  // namespace

bool has_file(const std::string& directory, const std::string& name) {
  if (directory.empty()) return file_exists(name);
  return file_exists(merge_path("", directory, name, ""));
}

bool wait_for_disk(const std::string& directory, const std::string& name) {
  while (!has_file(directory, name)) {
    write_line(directory + " does not contain " + name +
               ". \nPlease change disks and strike any key; or ^C to cancel.");
    if (read_key() == kEndOfInput) {
      write_line("\nNo more input: installation cancelled.");
      return false;
    }
  }
  return true;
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
  // The interpreter's status is checked and the copy confirmed, since some
  // interpreters report success for a copy that failed, and an older file
  // of that name may already be there.
  if (run_command(command) != 0 || !same_size(from, to)) {
    write_line("Error copying file...");
    return false;
  }
  return true;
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
    if (!wait_for_disk(source_directory, name)) return PassResult::kCancelled;
    const bool done = action == '*' ? run_archive(source_directory, name, destination_directory)
                                    : copy_file(source_directory, name, destination_directory);
    failed = failed || !done;
  }
  return failed ? PassResult::kErrors : PassResult::kComplete;
}
