// command.com: the command interpreter the installer hands its commands to.
// It understands a drive change, COPY, and the name of a program to run; any
// other character (redirection, pipes, separators) is plain text.
#include <string>
#include <vector>

#include "command/commands.h"
#include "rules/path_names.h"
#include "command/host/interpreter.h"
#include "system/system.h"

namespace {

bool is_drive_change(const std::string& word) {
  return word.size() == 2 && word[1] == ':' && is_drive_letter(word[0]);
}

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
  if (drive_is_mapped(letter)) return 0;
  write_line("Invalid drive specification");
  return 1;
}

int start_program(const std::vector<std::string>& words) {
  std::string program;
  const int status = find_program(words[0], &program) ? run_program(program, words) : -1;
  if (status < 0) {
    write_line("Bad command or file name");
    return 1;
  }
  return status;
}

int execute(const std::string& line) {
  const std::vector<std::string> words = split_words(line);
  if (words.empty()) return 0;
  if (words.size() == 1 && is_drive_change(words[0])) return change_drive(words[0][0]);
  if (same_ignoring_case(words[0], "copy")) {
    return copy_command(std::vector<std::string>(words.begin() + 1, words.end()));
  }
  return start_program(words);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return 1;
  if (argc < 3 || !same_ignoring_case(argv[1], "/c")) {
    console_write("Usage: command.com /c COMMAND\n");
    return 1;
  }
  // Started by hand from a shell, the command may arrive as several words.
  std::string line = argv[2];
  for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
  return execute(line);
}
