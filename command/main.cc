// command.com: the command interpreter the installer hands its commands to.
// It understands a drive change, COPY, and the name of a program to run; any
// other character (redirection, pipes, separators) is plain text.
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "command/commands.h"
#include "system/drives.h"
#include "system/internal.h"
#include "system/system.h"

namespace {

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line + ' ') {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

int change_drive(char letter) {
  if (drive_layer().is_mapped(letter)) return 0;
  write_line("Invalid drive specification");
  return 1;
}

// Finds a program as DOS does: the name as given, then with .COM and .EXE
// when it has no extension.
bool find_program(const std::string& name, ResolvedPath* found) {
  std::vector<std::string> candidates{name};
  if (split_path(name).extension.empty()) {
    candidates.push_back(name + ".COM");
    candidates.push_back(name + ".EXE");
  }
  for (const std::string& candidate : candidates) {
    struct stat info;
    if (drive_layer().resolve(candidate, found) && stat(found->host.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      return true;
    }
  }
  return false;
}

int run_program(const std::vector<std::string>& words) {
  ResolvedPath program;
  if (!find_program(words[0], &program)) {
    write_line("Bad command or file name");
    return 1;
  }
  std::vector<std::string> arguments = words;
  arguments[0] = program.dos();
  const int status =
      spawn_and_wait(program.host, arguments, drive_layer().current_directory().host);
  if (status < 0) {
    write_line("Bad command or file name");
    return 1;
  }
  return status;
}

int execute(const std::string& line) {
  const std::vector<std::string> words = split_words(line);
  if (words.empty()) return 0;
  if (words.size() == 1 && words[0].size() == 2 && has_drive_letter(words[0])) {
    return change_drive(words[0][0]);
  }
  if (strcasecmp(words[0].c_str(), "copy") == 0) {
    return copy_command(std::vector<std::string>(words.begin() + 1, words.end()));
  }
  return run_program(words);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return 1;
  if (argc < 3 || strcasecmp(argv[1], "/c") != 0) {
    write_all(2, "Usage: command.com /c COMMAND\n");
    return 1;
  }
  // Started by hand from a shell, the command may arrive as several words.
  std::string line = argv[2];
  for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
  return execute(line);
}
