// DOS programs that are no archive we read: run in DOSBox, without a screen,
// inside a sandbox. A program from a disk is untrusted: DOSBox would let it
// mount any host folder, and follows the host's links out of a mounted one.
// So DOSBox runs under bubblewrap, in a view of the file system that holds
// the system's programs (read-only), the drives' folders and the run's own
// folder, and nothing else, with no network; and in secure mode once its
// drives are mounted, so that the program can mount nothing more. DOSBox
// always ends with status 0, so a batch file runs the program and writes
// its status into a file by an errorlevel ladder.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "rules/dos_name.h"
#include "command/host/dos_program.h"
#include "hostio/file_io.h"
#include "drives/host_folders.h"
#include "system/host/spawn.h"
#include "system/system.h"

namespace {

constexpr int kDefaultTimeLimit = 120;
constexpr int kFailed = 1;
constexpr char kConfigName[] = "DOSBOX.CNF";
constexpr char kBatchName[] = "RUN.BAT";
constexpr char kPresetName[] = "FAIL.COM";
constexpr char kInputName[] = "IN.TXT";
constexpr char kOutputName[] = "OUT.TXT";
constexpr char kStatusName[] = "RC.TXT";
constexpr char kLogName[] = "DOSBOX.LOG";
// The last line of the status file, written once the program has ended.
constexpr char kEndLine[] = "end";
// Where the sandbox shows the run's folder and each drive's ("/dos/a").
constexpr char kSandboxRun[] = "/dos/run";
constexpr char kSandboxDrives[] = "/dos/";
// How long DOSBox's own supervisor in the sandbox lets it run beyond the
// time limit, which ours keeps: that one holds when nothing of ours is left
// to (command.com killed as it started the sandbox, say).
constexpr int kSupervisorGraceSeconds = 5;
// A DOS program that ends at once with status 255 (MOV AX,4CFFh; INT 21h).
// Run before the program, it leaves an errorlevel that only the program can
// take back: one DOSBox cannot start leaves it, and is never a success.
constexpr char kPresetProgram[] = "\xb8\xff\x4c\xcd\x21";
// Standard input handed on: at most this much, and only what has come
// before a pause of this length, so that an input left open (a terminal
// program's pipe) neither holds the program back nor fills the memory.
constexpr size_t kMaxInput = size_t{1} << 20;
constexpr int kInputPauseMilliseconds = 1000;
// What a DOS batch file would take as more than text in an argument.
constexpr char kBatchSpecials[] = "<>|%\"";

void say(const std::string& line) { write_all(STDERR_FILENO, line + "\n"); }

// The host path of the program `name` in PATH, or empty.
std::string find_in_path(const char* name) {
  const char* path = getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate =
        (end > start ? folders.substr(start, end - start) : ".") + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return absolute_host_path(candidate);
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

double now_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The run's folder, inside the process's private folder so that a break or
// a signal removes it too; removed whole, with whatever the program left.
class RunFolder {
 public:
  RunFolder() {
    const std::string parent = process_folder();
    if (parent.empty()) return;
    path_ = parent + "/dosbox-XXXXXX";
    if (mkdtemp(&path_[0]) == nullptr) path_.clear();
  }
  ~RunFolder() {
    if (!path_.empty()) remove_folder(path_);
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
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, content);
  return close(fd) == 0 && written;
}

std::string read_file(const std::string& path) {
  std::string content;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return content;
}

// Copies the rest of our standard input into the file `path` with DOS line
// ends, until its end, kMaxInput bytes, a pause of kInputPauseMilliseconds
// or `deadline` (monotonic seconds), whichever comes first. False when the
// file cannot be written.
bool copy_input(const std::string& path, double deadline) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = true;
  size_t taken = 0;
  char previous = '\0';
  while (written && taken < kMaxInput) {
    const double left = deadline - now_seconds();
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int wait = left <= 0 ? 0 : static_cast<int>(std::min(left * 1000, kInputPauseMilliseconds * 1.0));
    const int ready = poll(&input, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[1 << 14];
    const ssize_t got = read(STDIN_FILENO, buffer, std::min(sizeof buffer, kMaxInput - taken));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    taken += static_cast<size_t>(got);
    std::string converted;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n' && previous != '\r') converted += '\r';
      converted += buffer[i];
      previous = buffer[i];
    }
    written = write_all(fd, converted);
  }
  return close(fd) == 0 && written;
}

// A drive letter that no mapped drive has, for the run's own folder; 0
// when every letter below Z (DOSBox's own) is taken.
char free_letter() {
  for (char letter = 'Y'; letter >= 'C'; --letter) {
    if (!drive_layer().is_mapped(letter)) return letter;
  }
  return 0;
}

// The folder where the sandbox shows drive `letter`.
std::string sandbox_drive(char letter) {
  return kSandboxDrives + std::string(1, static_cast<char>(letter - 'A' + 'a'));
}

// The mapped drives DOSBox mounts: every one but Z:, which is its own.
std::vector<char> mounted_drives() {
  std::vector<char> letters;
  for (char letter = 'A'; letter < 'Z'; ++letter) {
    if (drive_layer().is_mapped(letter)) letters.push_back(letter);
  }
  return letters;
}

// Why DOSBox would not find `path` as DOS names it, or empty: DOSBox shows
// host names longer than 8.3 shortened, and has Z: as its own.
std::string unreachable_reason(const ResolvedPath& path) {
  if (path.drive == 'Z') return path.dos() + " is on drive Z:, which is DOSBox's own";
  for (const std::string& name : path.names) {
    if (!is_dos_name(name.data(), static_cast<int>(name.size()))) {
      return path.dos() + " is no DOS name (8.3, no blanks or special characters)";
    }
  }
  return "";
}

// Why DOSBox cannot run `program` with `arguments` as asked, or empty.
std::string refusal(const ResolvedPath& program, const std::vector<std::string>& arguments) {
  std::string reason = unreachable_reason(program);
  if (!reason.empty()) return reason;
  const std::string extension = split_path(program.dos()).extension;
  if (!same_ignoring_case(extension, ".EXE") && !same_ignoring_case(extension, ".COM")) {
    return "DOS runs only .EXE and .COM files";
  }
  reason = unreachable_reason(drive_layer().current_directory());
  if (!reason.empty()) return "the current directory " + reason;
  for (size_t i = 1; i < arguments.size(); ++i) {
    for (char c : arguments[i]) {
      if (static_cast<unsigned char>(c) < ' ' || std::strchr(kBatchSpecials, c) != nullptr) {
        return "an argument holds " +
               (static_cast<unsigned char>(c) < ' ' ? std::string("a control character")
                                                    : "\"" + std::string(1, c) + "\"");
      }
    }
  }
  return "";
}

// The configuration: no screen, sound or waiting; every mapped drive
// mounted from the sandbox's view, the run's folder at `own`; secure mode;
// the current drive and directory; and the batch file.
bool write_config(const RunFolder& run, char own) {
  std::string text =
      "[sdl]\r\noutput=surface\r\n[cpu]\r\ncycles=max\r\n[mixer]\r\nnosound=true\r\n"
      "[midi]\r\nmpu401=none\r\nmididevice=none\r\n[sblaster]\r\nsbtype=none\r\n"
      "[gus]\r\ngus=false\r\n[speaker]\r\npcspeaker=false\r\ntandy=off\r\ndisney=false\r\n"
      "[autoexec]\r\n";
  for (char letter : mounted_drives()) {
    text += std::string("mount ") + letter + " " + sandbox_drive(letter) +
            (letter == 'A' || letter == 'B' ? " -t floppy" : "") + "\r\n";
  }
  text += std::string("mount ") + own + " " + kSandboxRun + "\r\n";
  text += "config -securemode\r\n";
  const ResolvedPath current = drive_layer().current_directory();
  text += std::string(1, current.drive) + ":\r\ncd " + current.dos().substr(2) + "\r\n";
  text += std::string("call ") + own + ":\\" + kBatchName + "\r\nexit\r\n";
  return write_file(run.file(kConfigName), text);
}

// The batch file: the errorlevel set to 255, the program with its
// arguments and redirections, then the ladder that appends every level up
// to its status to the status file, and the end line.
bool write_batch(const RunFolder& run, char own, const ResolvedPath& program,
                 const std::vector<std::string>& arguments, bool with_input) {
  const std::string folder = std::string(1, own) + ":\\";
  std::string command = program.dos();
  for (size_t i = 1; i < arguments.size(); ++i) command += " " + arguments[i];
  if (with_input) command += " < " + folder + kInputName;
  command += " > " + folder + kOutputName;
  std::string text = "@echo off\r\n" + folder + kPresetName + "\r\n" + command + "\r\n";
  for (int level = 1; level <= 255; ++level) {
    text += "if errorlevel " + std::to_string(level) + " echo " + std::to_string(level) + ">>" +
            folder + kStatusName + "\r\n";
  }
  text += std::string("echo ") + kEndLine + ">>" + folder + kStatusName + "\r\n";
  return write_file(run.file(kBatchName), text) &&
         write_file(run.file(kPresetName), kPresetProgram);
}

// The bwrap options that show the host's system folders read-only: /usr,
// and the top-level folders of programs and libraries, as links where the
// host has them as links.
void add_system_folders(std::vector<std::string>* arguments) {
  arguments->insert(arguments->end(), {"--ro-bind", "/usr", "/usr"});
  for (const char* folder : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    char target[PATH_MAX];
    const ssize_t length = readlink(folder, target, sizeof target - 1);
    struct stat info;
    if (length > 0) {
      arguments->insert(arguments->end(),
                        {"--symlink", std::string(target, static_cast<size_t>(length)), folder});
    } else if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
      arguments->insert(arguments->end(), {"--ro-bind", folder, folder});
    }
  }
}

// The programs that make up a run: the sandbox, its supervisor and DOSBox,
// by their host paths.
struct Programs {
  std::string bwrap;
  std::string timeout;
  std::string dosbox;
};

// The command line that runs DOSBox in the sandbox: the system folders
// read-only, the drives' folders (an image's read-only, since nothing may
// be written there), the run's folder, and a private /tmp, /dev and /proc;
// no network, no other namespace shared, a session of its own (so no
// terminal of ours), and an end with its parent: killed with command.com,
// whatever kills that. Inside, DOSBox runs under a supervisor that kills it
// at the time limit too.
std::vector<std::string> sandboxed_dosbox(const Programs& programs, const RunFolder& run,
                                          int limit) {
  std::vector<std::string> arguments = {programs.bwrap, "--unshare-all", "--die-with-parent",
                                        "--new-session"};
  add_system_folders(&arguments);
  for (const std::string& program : {programs.timeout, programs.dosbox}) {
    if (program.compare(0, 5, "/usr/") != 0) {
      arguments.insert(arguments.end(), {"--ro-bind", program, program});
    }
  }
  arguments.insert(arguments.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  for (char letter : mounted_drives()) {
    ResolvedPath root;
    const bool read_only = drive_layer().resolve(std::string(1, letter) + ":\\", &root) &&
                           root.read_only;
    arguments.insert(arguments.end(), {read_only ? "--ro-bind" : "--bind",
                                       drive_layer().root(letter), sandbox_drive(letter)});
  }
  arguments.insert(arguments.end(),
                   {"--bind", run.path(), kSandboxRun, "--chdir", kSandboxRun, "--setenv", "HOME",
                    "/tmp", "--setenv", "SDL_VIDEODRIVER", "dummy", "--setenv",
                    "SDL_AUDIODRIVER", "dummy", programs.timeout, "-s", "KILL",
                    std::to_string(limit + kSupervisorGraceSeconds), programs.dosbox, "-conf",
                    std::string(kSandboxRun) + "/" + kConfigName, "-noconsole"});
  return arguments;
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

// The sandbox's own complaint in the log `log` (a kernel without user
// namespaces, say), as ": LINE", or empty when it made none.
std::string sandbox_failure(const std::string& log) {
  const size_t at = log.rfind("bwrap: ");
  if (at != std::string::npos && (at == 0 || log[at - 1] == '\n')) {
    return ": " + log.substr(at, log.find('\n', at) - at);
  }
  return "";
}

}  // namespace

int run_in_dosbox(const ResolvedPath& program, const std::vector<std::string>& arguments) {
  const Programs programs = {find_in_path("bwrap"), find_in_path("timeout"), find_in_path("dosbox")};
  if (programs.dosbox.empty()) {
    say("Cannot run " + program.dos() + ": DOS programs need dosbox (Debian package dosbox)");
    return -1;
  }
  if (programs.bwrap.empty() || programs.timeout.empty()) {
    say("Cannot run " + program.dos() + ": DOS programs run in DOSBox in a sandbox, which needs " +
        (programs.bwrap.empty() ? "bwrap (Debian package bubblewrap)"
                                : "timeout (Debian package coreutils)"));
    return -1;
  }
  const std::string refused = refusal(program, arguments);
  if (!refused.empty()) {
    say("Cannot run " + program.dos() + " in DOSBox: " + refused);
    return -1;
  }
  const double start = now_seconds();
  const int limit = time_limit();
  RunFolder run;
  const char own = free_letter();
  if (!run.made() || own == 0) {
    say("Cannot run " + program.dos() + " in DOSBox: " +
        (own == 0 ? "no drive letter is free" : "no temporary folder"));
    return -1;
  }
  const bool with_input = !isatty(STDIN_FILENO);
  if ((with_input && !copy_input(run.file(kInputName), start + limit)) ||
      !write_config(run, own) || !write_batch(run, own, program, arguments, with_input)) {
    say("Cannot run " + program.dos() + " in DOSBox: cannot write in " + run.path());
    return -1;
  }
  // DOSBox's own messages, and the sandbox's, go to its log, never to our
  // output.
  int log = open(run.file(kLogName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) log = open("/dev/null", O_WRONLY | O_CLOEXEC);
  SpawnOptions options;
  options.output = log;
  // Reading the input took part of the time the program has.
  options.time_limit_seconds = std::max(1, limit - static_cast<int>(now_seconds() - start));
  options.wait_for_descendants = true;
  const int result = spawn_and_wait(
      programs.bwrap, sandboxed_dosbox(programs, run, options.time_limit_seconds), run.path(), options);
  if (log >= 0) close(log);
  if (result == -1) return -1;
  pass_on_output(run.file(kOutputName));
  if (result == kSpawnTimedOut) {
    say(program.dos() + " was stopped after " + std::to_string(limit) +
        " seconds (DOS_PROGRAM_TIMEOUT)");
    return kFailed;
  }
  int status;
  if (!read_status(run.file(kStatusName), &status)) {
    say("DOSBox did not run " + program.dos() + " to its end" +
        sandbox_failure(read_file(run.file(kLogName))));
    return kFailed;
  }
  return status;
}
