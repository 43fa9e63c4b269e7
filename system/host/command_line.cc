/*
 * Reads the installer's host command line into a HostCommandLine without touching any file, and
 * turns a refused line into one line of text. read_host_command_line walks the words once, in
 * order. It returns at once on a help or version request, or on a wrong word through refuse. It
 * checks the combinations that --check allows only after the last word.
 * describe_command_line_error then reads the error that refuse recorded.
 */
#include "system/host/command_line.h"

namespace {

constexpr char kInto[] = "--into";
// sizeof kIntoEquals - 1 is the prefix's length without its ending zero, so "--into=C:\APP" yields
// "C:\APP".
constexpr char kIntoEquals[] = "--into=";

// The line comes by value, so the disks and folder read so far stay in the result. Only the
// request, the error and the word change.
HostCommandLine refuse(HostCommandLine line, CommandLineError error, const std::string& word) {
  line.request = Startup::kRefused;
  line.error = error;
  line.wrong_word = word;
  return line;
}

// True for a word read as an option: it starts with '-' and is more than
// "-", which names a file as any other word does.
bool looks_like_option(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

HostCommandLine read_host_command_line(const std::vector<std::string>& words) {
  HostCommandLine line;
  bool options = true;
  bool into_given = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!options || !looks_like_option(word)) {
      // This also holds after "--": an empty word is never taken as a DISK.
      if (word.empty()) return refuse(line, CommandLineError::kEmptyWord, word);
      line.disks.push_back(word);
      continue;
    }
    if (word == "--") {
      options = false;
    } else if (word == "--help" || word == "-h") {
      line.request = Startup::kHelp;
      return line;
    } else if (word == "--version") {
      line.request = Startup::kVersion;
      return line;
    } else if (word == "--check") {
      line.request = Startup::kCheck;
    } else if (word == kInto || word.rfind(kIntoEquals, 0) == 0) {
      if (into_given) return refuse(line, CommandLineError::kIntoTwice, word);
      // This is checked before words[++i], so that index stays in range.
      if (word == kInto && i + 1 == words.size()) {
        return refuse(line, CommandLineError::kNoFolder, word);
      }
      line.into = word == kInto ? words[++i] : word.substr(sizeof kIntoEquals - 1);
      if (line.into.empty()) return refuse(line, CommandLineError::kEmptyWord, word);
      into_given = true;
    } else {
      return refuse(line, CommandLineError::kUnknownOption, word);
    }
  }
  // These run after the whole line, so --check may stand before or after --into and the DISKs.
  if (line.request == Startup::kCheck && !line.into.empty()) {
    return refuse(line, CommandLineError::kCheckWithInto, "--into");
  }
  if (line.request == Startup::kCheck && line.disks.empty()) {
    return refuse(line, CommandLineError::kCheckWithout, "--check");
  }
  return line;
}

std::string describe_command_line_error(const HostCommandLine& line) {
  std::string what;
  switch (line.error) {
    case CommandLineError::kNone:
      return "";
    case CommandLineError::kUnknownOption:
      what = "Unknown option " + line.wrong_word + " (a DISK that starts with '-' goes after --)";
      break;
    case CommandLineError::kNoFolder:
      what = "--into needs a folder";
      break;
    case CommandLineError::kIntoTwice:
      what = "--into is given twice";
      break;
    case CommandLineError::kEmptyWord:
      what = "An empty DISK or FOLDER names no disk";
      break;
    case CommandLineError::kCheckWithout:
      what = "--check needs the DISKs to check";
      break;
    case CommandLineError::kCheckWithInto:
      what = "--check installs nothing and takes no --into";
      break;
  }
  // Every error ends with the usage; kNone alone returns the empty string above.
  return what +
         ". Usage: INSTALL [--into FOLDER] [--] DISK... or INSTALL --check [--] DISK...; "
         "INSTALL --help tells more.\n";
}
