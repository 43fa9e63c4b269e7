// The interpreter's parsing and built-in commands, over command/platform.h.
#include "command/interpreter.h"

#include <vector>

#include "command/commands.h"
#include "command/platform.h"
#include "rules/path_names.h"
#include "system/system.h"

namespace {

// True only for a word of exactly two characters whose second is a colon, such as "c:"; "C:\" or
// "C:FOO" are longer and go on to the program search.
bool is_drive_change(const std::string& word) {
  return word.size() == 2 && word[1] == ':' && is_drive_letter(word[0]);
}

// The blank appended to the line flushes the last word inside the loop. Runs of blanks and tabs
// give no empty words, so a line of only blanks yields an empty vector, which execute_command
// counts as success.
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
  if (select_drive(letter)) return 0;
  write_line("Invalid drive specification");
  return 1;
}

// The name as given is tried first. Only when split_path finds no extension are ".COM" and then
// ".EXE" tried, so for "SETUP" SETUP.COM wins over SETUP.EXE.
bool find_program(const std::string& name, std::string* dos_path) {
  std::vector<std::string> candidates{name};
  if (split_path(name).extension.empty()) {
    candidates.push_back(name + ".COM");
    candidates.push_back(name + ".EXE");
  }
  for (const std::string& candidate : candidates) {
    if (locate_file(candidate, dos_path)) return true;
  }
  return false;
}

int start_program(const std::vector<std::string>& words) {
  std::string program;
  // A program that is not found and one run_program cannot start both come out as -1, so both get
  // the same message and status 1.
  const int status = find_program(words[0], &program) ? run_program(program, words) : -1;
  if (status < 0) {
    write_line("Bad command or file name");
    return 1;
  }
  return status;
}

}  // namespace

int execute_command(const std::string& line) {
  const std::vector<std::string> words = split_words(line);
  if (words.empty()) return 0;
  // A drive change counts only when it is alone on the line; "A: X" goes to the program search
  // with "A:" as the name.
  if (words.size() == 1 && is_drive_change(words[0])) return change_drive(words[0][0]);
  // COPY matches in any case and gets the words after it, without the command word itself.
  if (same_ignoring_case(words[0], "copy")) {
    return copy_command(std::vector<std::string>(words.begin() + 1, words.end()));
  }
  return start_program(words);
}
