// DOS programs that are no archive we read: run in DOSBox, without a screen.
// DOSBox itself always ends with status 0, so a batch file runs the program
// and writes its status into a file by an errorlevel ladder.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "system/host/dos_program.h"
#include "system/host/internal.h"
#include "system/system.h"

namespace {

constexpr int kDefaultTimeLimit = 120;
constexpr int kFailed = 1;
constexpr char kConfigName[] = "DOSBOX.CNF";
constexpr char kBatchName[] = "RUN.BAT";
constexpr char kInputName[] = "IN.TXT";
constexpr char kOutputName[] = "OUT.TXT";
constexpr char kStatusName[] = "RC.TXT";
constexpr char kLogName[] = "DOSBOX.LOG";
// The last line of the status file, written once the program has ended.
constexpr char kEndLine[] = "end";

void say(const std::string& line) { write_all(STDERR_FILENO, line + "\n"); }

// The host path of `dosbox` in PATH, or empty.
std::string find_dosbox() {
  const char* path = getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = (end > start ? folders.substr(start, end - start) : ".") + "/dosbox";
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

int time_limit() {
  const char* text = getenv("DOS_PROGRAM_TIMEOUT");
  if (text == nullptr || *text == '\0') return kDefaultTimeLimit;
  char* end;
  errno = 0;
  const long seconds = strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || seconds <= 0 || seconds > INT_MAX) return kDefaultTimeLimit;
  return static_cast<int>(seconds);
}

// A private folder for the run's files, removed with them when it goes.
class RunFolder {
 public:
  RunFolder() {
    const char* temporary = getenv("TMPDIR");
    path_ = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
            "/dosbox-XXXXXX";
    if (mkdtemp(&path_[0]) == nullptr) path_.clear();
  }
  ~RunFolder() {
    if (path_.empty()) return;
    for (const char* name : {kConfigName, kBatchName, kInputName, kOutputName, kStatusName, kLogName}) {
      unlink(file(name).c_str());
    }
    rmdir(path_.c_str());
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool write_file(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, content);
  return close(fd) == 0 && written;
}

std::string read_all(int fd) {
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

std::string read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string content = read_all(fd);
  close(fd);
  return content;
}

// The rest of our standard input with DOS line ends, as the program's
// redirected input.
std::string dos_input() {
  const std::string text = read_all(STDIN_FILENO);
  std::string converted;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) converted += '\r';
    converted += text[i];
  }
  return converted;
}

// A drive letter that no mapped drive has, for the run's own folder; 0
// when every letter below Z (DOSBox's own) is taken.
char free_letter() {
  for (char letter = 'Y'; letter >= 'C'; --letter) {
    if (!drive_layer().is_mapped(letter)) return letter;
  }
  return 0;
}

// The "mount" line of a drive. DOSBox takes a host path in double quotes,
// so a path holding one cannot be mounted.
bool mount_line(char letter, const std::string& folder, std::string* line) {
  if (folder.find('"') != std::string::npos) return false;
  *line = std::string("mount ") + letter + " \"" + folder + "\"" +
          (letter == 'A' || letter == 'B' ? " -t floppy" : "") + "\r\n";
  return true;
}

// The configuration: no screen, sound or waiting, every mapped drive
// mounted, the run's folder at `own`, the current drive and directory, and
// the batch file.
bool write_config(const RunFolder& run, char own, std::string* unmountable) {
  std::string text =
      "[sdl]\r\noutput=surface\r\n[cpu]\r\ncycles=max\r\n[mixer]\r\nnosound=true\r\n"
      "[midi]\r\nmpu401=none\r\nmididevice=none\r\n[sblaster]\r\nsbtype=none\r\n"
      "[gus]\r\ngus=false\r\n[speaker]\r\npcspeaker=false\r\ntandy=off\r\ndisney=false\r\n"
      "[autoexec]\r\n";
  for (char letter = 'A'; letter < 'Z'; ++letter) {
    if (!drive_layer().is_mapped(letter)) continue;
    std::string line;
    if (!mount_line(letter, drive_layer().root(letter), &line)) {
      *unmountable = drive_layer().root(letter);
      return false;
    }
    text += line;
  }
  std::string line;
  if (!mount_line(own, run.path(), &line)) {
    *unmountable = run.path();
    return false;
  }
  text += line;
  const ResolvedPath current = drive_layer().current_directory();
  text += std::string(1, current.drive) + ":\r\ncd " + current.dos().substr(2) + "\r\n";
  text += std::string("call ") + own + ":\\" + kBatchName + "\r\nexit\r\n";
  return write_file(run.file(kConfigName), text);
}

// The batch file: the program with its arguments and redirections, then
// the ladder that appends every level up to its status to the status file,
// and the end line.
bool write_batch(const RunFolder& run, char own, const ResolvedPath& program,
                 const std::vector<std::string>& arguments, bool with_input) {
  const std::string folder = std::string(1, own) + ":\\";
  std::string command = program.dos();
  for (size_t i = 1; i < arguments.size(); ++i) command += " " + arguments[i];
  if (with_input) command += " < " + folder + kInputName;
  command += " > " + folder + kOutputName;
  std::string text = "@echo off\r\n" + command + "\r\n";
  for (int level = 1; level <= 255; ++level) {
    text += "if errorlevel " + std::to_string(level) + " echo " + std::to_string(level) + ">>" +
            folder + kStatusName + "\r\n";
  }
  text += std::string("echo ") + kEndLine + ">>" + folder + kStatusName + "\r\n";
  return write_file(run.file(kBatchName), text);
}

// Copies the program's output to ours with host line ends.
void pass_on_output(const std::string& path) {
  std::string text = read_file(path);
  std::string converted;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    converted += text[i];
  }
  write_text(converted);
}

// The status the ladder wrote; false when the batch file did not reach its
// end line.
bool read_status(const std::string& path, int* status) {
  const std::string text = read_file(path);
  *status = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line == kEndLine) return true;
    *status = atoi(line.c_str());
    start = end + 1;
  }
  return false;
}

}  // namespace

int run_in_dosbox(const ResolvedPath& program, const std::vector<std::string>& arguments) {
  const std::string dosbox = find_dosbox();
  if (dosbox.empty()) {
    say("Cannot run " + program.dos() + ": DOS programs need dosbox (Debian package dosbox)");
    return -1;
  }
  RunFolder run;
  const char own = free_letter();
  if (!run.made() || own == 0) {
    say("Cannot run " + program.dos() + " in DOSBox: " +
        (own == 0 ? "no drive letter is free" : "no temporary folder"));
    return -1;
  }
  const bool with_input = !isatty(STDIN_FILENO);
  std::string unmountable;
  if ((with_input && !write_file(run.file(kInputName), dos_input())) ||
      !write_config(run, own, &unmountable) ||
      !write_batch(run, own, program, arguments, with_input)) {
    say("Cannot run " + program.dos() + " in DOSBox: " +
        (unmountable.empty() ? std::string("cannot write in ") + run.path()
                             : "cannot mount " + unmountable));
    return -1;
  }
  // DOSBox's own messages go to its log, never to our output.
  int log = open(run.file(kLogName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) log = open("/dev/null", O_WRONLY | O_CLOEXEC);
  SpawnOptions options;
  options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  options.output = log;
  options.time_limit_seconds = time_limit();
  const int result = spawn_and_wait(
      dosbox, {"dosbox", "-conf", run.file(kConfigName), "-noconsole"}, run.path(), options);
  if (log >= 0) close(log);
  if (result == -1) return -1;
  pass_on_output(run.file(kOutputName));
  if (result == kSpawnTimedOut) {
    say(program.dos() + " was stopped after " + std::to_string(options.time_limit_seconds) +
        " seconds (DOS_PROGRAM_TIMEOUT)");
    return kFailed;
  }
  int status;
  if (!read_status(run.file(kStatusName), &status)) {
    say("DOSBox did not run " + program.dos() + " to its end");
    return kFailed;
  }
  return status;
}
