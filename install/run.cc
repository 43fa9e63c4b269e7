// The installation run: one pass from the checks of the machine to the
// closing message. Every failure ends the run with status 255; a completed
// installation ends with 1, which the product's batch files test for.
#include "install/install.h"

namespace {

constexpr int kCompleted = 1;
constexpr int kFailed = 255;

int fail_with(const std::string& message) {
  write_line(message);
  return kFailed;
}

// The product's main program: the default destination without its drive
// and root ("C:\QM" gives "QM.exe").
std::string program_file_name(const std::string& default_destination) {
  return (default_destination.size() > 3 ? default_destination.substr(3) : "") + ".exe";
}

// The destination's form: not the source, with a drive and the root.
// Returns the message for the first check that fails, or empty.
std::string check_destination(const std::string& source, const std::string& destination) {
  // The places are compared too: "A:\DISK1" and "A:\." name the source
  // as well as its own spelling does, and installing there would delete
  // from the distribution disk and unpack onto it.
  if (same_ignoring_case(source, destination) || same_directory(source, destination)) {
    return "\nSource directory and Destination directory are the same.";
  }
  if (destination.size() < 2 || destination[1] != ':') return "\nYou must indicate which drive.";
  if (destination.size() < 3 || destination[2] != '\\') {
    return "\nYou must include the leading \\ (backslash).";
  }
  return "";
}

constexpr char kMainProgram[] = "msdos.exe";

// Gives the product's main program its fixed name. The old "msdos.exe" is
// replaced in one step, so that one of the two is always there, and only
// when there is a new one; a product whose main program is MSDOS.EXE keeps
// it as it is.
void rename_main_program(const std::string& program) {
  if (same_ignoring_case(program, kMainProgram)) return;
  replace_file(program, kMainProgram);
}

}  // namespace

int run_installation(const std::string& installer_path) {
  if (!command_interpreter_present()) {
    return fail_with("COMMAND.com not found. Check your COMSPEC setting.");
  }
  if (system_major_version() < 3) return fail_with("This program requires DOS 3.0 or above.");

  Source source = find_source_dir(installer_path);
  ListFile list;
  std::string destination;
  if (!open_list_file(source, &list) || !read_title(&list) ||
      !read_default_destination(&list, &destination)) {
    return kFailed;
  }
  const std::string program = program_file_name(destination);
  if (!ask_destination(list.title, &destination)) return end_by_break();
  const int entry_count = read_entries(&list);
  list.file.reset();
  if (entry_count < 0) return kFailed;

  if (source.directory.empty()) source.directory = current_directory();
  const std::string wrong = check_destination(source.directory, destination);
  if (!wrong.empty()) return fail_with(wrong);
  make_directory(destination);
  if (!change_directory(destination)) return fail_with("Invalid destination. Cannot install there.");
  run_command(destination.substr(0, 2));

  switch (process_entries(list.entries, source.directory, destination)) {
    case PassResult::kCancelled:
      return kFailed;
    case PassResult::kBroken:
      return end_by_break();
    case PassResult::kErrors:
      return fail_with("\n\nErrors noted. Installation not complete.");
    case PassResult::kComplete:
      break;
  }
  rename_main_program(program);
  if (same_ignoring_case(program, "qm.exe")) {
    write_line("\n\nRun SETUP.exe, then use QM.bat to start Quelmara.");
  } else {
    write_line("\n\nRun SETUP.exe, then use DRUV.bat to start 1 DRUV.");
  }
  return kCompleted;
}
