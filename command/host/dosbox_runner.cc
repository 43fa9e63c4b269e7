// DOS programs that are no archive we read: run in DOSBox, without a screen,
// inside a sandbox. A program from a disk is untrusted: DOSBox would let it
// mount any host folder, and follows the host's links out of a mounted one.
// So DOSBox runs under bubblewrap, in a view of the file system that holds
// the system's programs (read-only), the drives (an image never written)
// and the run's own files, held in memory, and nothing else, with no
// network; and in secure mode once its
// drives are mounted, so that the program can mount nothing more. DOSBox
// always ends with status 0, so a batch file runs the program and writes
// its status into a file by an errorlevel ladder.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rules/dos_name.h"
#include "command/host/dos_program.h"
#include "drives/host_folders.h"
#include "drives/image_disk.h"
#include "hostio/file_io.h"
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

// What the open file `fd` holds, from its start.
std::string read_whole(int fd) {
  std::string content;
  char buffer[1 << 16];
  ssize_t got;
  for (off_t at = 0; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got) {
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

// The files of a run, which DOSBox sees in its run folder, held in memory
// (memfd) and never in a host folder, so that nothing of a run outlives it
// whatever ends it. The sandbox is given each file we write as a read-only
// copy, and each file DOSBox writes as a link to our descriptor, which the
// sandbox inherits.
class RunFiles {
 public:
  RunFiles() = default;
  ~RunFiles() {
    for (const auto& file : files_) close(file.fd);
    for (const int fd : shared_) close(fd);
  }
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // A new file of the run named `name`, for DOSBox to read (`output`
  // false) or write; its descriptor, or -1.
  int add(const char* name, bool output) {
    // Without close-on-exec: the sandbox reads them, and DOSBox writes the
    // outputs through its own descriptors.
    const int fd = memfd_create(name, 0);
    if (fd >= 0) files_.push_back({name, fd, output});
    return fd;
  }

  // A descriptor of the open file `fd` that the sandbox inherits, closed
  // with the run's files; -1 when none can be made.
  int share(int fd) {
    const int shared = fcntl(fd, F_DUPFD, 3);
    if (shared >= 0) shared_.push_back(shared);
    return shared;
  }

  // A copy in memory of `bytes` (all of them, or of `text` when `bytes` is
  // null) that the sandbox inherits, to be read from its start; closed with
  // the run's files. -1, with errno set, when it cannot be made.
  int copy_of(const ByteSource* bytes, const std::string& text = "") {
    int fd = memfd_create("disk", 0);
    if (fd < 0 && errno == EMFILE && raise_file_limit()) fd = memfd_create("disk", 0);
    if (fd < 0) return -1;
    shared_.push_back(fd);
    const bool copied = bytes != nullptr ? bytes->copy_to(fd, 0, bytes->size()) : write_all(fd, text);
    return copied && lseek(fd, 0, SEEK_SET) == 0 ? fd : -1;
  }

  // Adds the file `name` for DOSBox to read, holding `content`.
  bool write(const char* name, const std::string& content) {
    const int fd = add(name, false);
    return fd >= 0 && write_all(fd, content);
  }

  // What the file `name` holds now.
  std::string read(const char* name) const {
    for (const auto& file : files_) {
      if (file.name == name) return read_whole(file.fd);
    }
    return "";
  }

  // The bwrap options that show the files in the run folder `folder`.
  bool add_to(const std::string& folder, std::vector<std::string>* arguments) const {
    for (const auto& file : files_) {
      const std::string place = folder + "/" + file.name;
      if (file.output) {
        arguments->insert(arguments->end(),
                          {"--symlink", "/proc/self/fd/" + std::to_string(file.fd), place});
      } else {
        // bwrap reads the file from where its descriptor stands.
        if (lseek(file.fd, 0, SEEK_SET) != 0) return false;
        arguments->insert(arguments->end(), {"--ro-bind-data", std::to_string(file.fd), place});
      }
    }
    return true;
  }

 private:
  struct File {
    std::string name;
    int fd;
    bool output;
  };
  // Lets this process open as many files as the system allows it, for a
  // disk of many files; false when it already could.
  static bool raise_file_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }

  std::vector<File> files_;
  std::vector<int> shared_;
};

// Copies the rest of our standard input into the run's file kInputName
// with DOS line ends, until its end, kMaxInput bytes, a pause of
// kInputPauseMilliseconds or `deadline` (monotonic seconds), whichever
// comes first. False when the file cannot be written.
bool copy_input(RunFiles* run, double deadline) {
  const int fd = run->add(kInputName, false);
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
  return written;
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

// How DOSBox gets a drive: the bwrap options that show its disk in the
// sandbox, and the DOSBox command that mounts it.
struct Mount {
  std::vector<std::string> sandbox;
  std::string command;
};

// Adds to `sandbox` the bwrap options that show what the folder `folder` of
// `image` holds below `place`: each folder made, each file a copy in memory
// given read-only. `names` leads from the root to `folder`. False, with
// errno set, when a copy cannot be made.
bool add_image_files(const ImageDisk& image, const ImageEntry& folder,
                     std::vector<std::string>* names, const std::string& place, RunFiles* run,
                     std::vector<std::string>* sandbox) {
  for (const auto& entry : folder.children) {
    names->push_back(entry->name);
    const std::string path = place + "/" + entry->name;
    bool added;
    if (entry->folder) {
      sandbox->insert(sandbox->end(), {"--dir", path});
      added = add_image_files(image, *entry, names, path, run, sandbox);
    } else {
      const std::unique_ptr<ByteSource> bytes = image.open(*names, "");
      const int copy = bytes != nullptr ? run->copy_of(bytes.get()) : -1;
      added = copy >= 0;
      if (added) sandbox->insert(sandbox->end(), {"--ro-bind-data", std::to_string(copy), path});
    }
    names->pop_back();
    if (!added) return false;
  }
  return true;
}

// The mount of drive `letter`. A folder is shown as it is. An image is
// never written: a CD image is the file we read, bound read-only from our
// descriptor of it and mounted as a CD; a FAT image (or one that could not
// be read) is a folder of the sandbox's own memory that holds a copy of its
// files, made read-only, a write-protected disk as on the host. (DOSBox
// 0.74 mounts no FAT image it cannot write, and its FAT images lose their
// place in a batch file after a write to another.) False, with errno set,
// when the image cannot be handed on.
bool mount_drive(char letter, RunFiles* run, Mount* mount) {
  const std::string drive(1, letter);
  const std::string place = sandbox_drive(letter);
  const auto disk = drive_layer().disk(letter);
  const auto* image = dynamic_cast<const ImageDisk*>(disk.get());
  mount->command = "mount " + drive + " " + place +
                   (letter == 'A' || letter == 'B' ? " -t floppy" : "");
  if (image == nullptr) {
    mount->sandbox = {"--bind", disk != nullptr ? disk->folder() : "", place};
    return disk != nullptr;
  }
  if (image->kind() == DiskKind::kCdImage) {
    const int shared = run->share(image->fd());
    if (shared < 0) return false;
    mount->sandbox = {"--ro-bind-fd", std::to_string(shared), place + ".iso"};
    mount->command = "imgmount " + drive + " " + place + ".iso -t iso";
    return true;
  }
  mount->sandbox = {"--tmpfs", place};
  std::vector<std::string> names;
  if (!add_image_files(*image, image->root(), &names, place, run, &mount->sandbox)) return false;
  mount->sandbox.insert(mount->sandbox.end(), {"--remount-ro", place});
  return true;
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
bool write_config(RunFiles* run, const std::vector<Mount>& mounts, char own) {
  std::string text =
      "[sdl]\r\noutput=surface\r\n[cpu]\r\ncycles=max\r\n[mixer]\r\nnosound=true\r\n"
      "[midi]\r\nmpu401=none\r\nmididevice=none\r\n[sblaster]\r\nsbtype=none\r\n"
      "[gus]\r\ngus=false\r\n[speaker]\r\npcspeaker=false\r\ntandy=off\r\ndisney=false\r\n"
      "[autoexec]\r\n";
  for (const Mount& mount : mounts) text += mount.command + "\r\n";
  text += std::string("mount ") + own + " " + kSandboxRun + "\r\n";
  text += "config -securemode\r\n";
  const ResolvedPath current = drive_layer().current_directory();
  text += std::string(1, current.drive) + ":\r\ncd " + current.dos().substr(2) + "\r\n";
  text += std::string("call ") + own + ":\\" + kBatchName + "\r\nexit\r\n";
  return run->write(kConfigName, text);
}

// The batch file: the errorlevel set to 255, the program with its
// arguments and redirections, then the ladder that appends every level up
// to its status to the status file, and the end line.
bool write_batch(RunFiles* run, char own, const ResolvedPath& program,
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
  return run->write(kBatchName, text) && run->write(kPresetName, kPresetProgram) &&
         run->add(kOutputName, true) >= 0 && run->add(kStatusName, true) >= 0;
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
// read-only, the drives (`mounts`), the run's files in a folder of the
// sandbox's own memory, and a private /tmp, /dev and /proc; no network, no
// other namespace shared, a session of its own (so no terminal of ours),
// and an end with its parent: killed with command.com, whatever kills that.
// Inside, DOSBox runs under a supervisor that kills it at the time limit
// too. Empty when the run's files cannot be given.
std::vector<std::string> sandboxed_dosbox(const Programs& programs, RunFiles* run,
                                          const std::vector<Mount>& mounts, int limit) {
  std::vector<std::string> arguments = {programs.bwrap, "--unshare-all", "--die-with-parent",
                                        "--new-session"};
  add_system_folders(&arguments);
  for (const std::string& program : {programs.timeout, programs.dosbox}) {
    if (program.compare(0, 5, "/usr/") != 0) {
      arguments.insert(arguments.end(), {"--ro-bind", program, program});
    }
  }
  arguments.insert(arguments.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  // The drives' options, as many as a disk has files, from a file: no
  // command line would hold them all.
  std::string drives;
  for (const Mount& mount : mounts) {
    for (const std::string& option : mount.sandbox) drives += option + '\0';
  }
  const int drives_file = run->copy_of(nullptr, drives);
  if (drives_file < 0) return {};
  arguments.insert(arguments.end(), {"--args", std::to_string(drives_file), "--tmpfs", kSandboxRun});
  if (!run->add_to(kSandboxRun, &arguments)) return {};
  arguments.insert(arguments.end(),
                   {"--chdir", kSandboxRun, "--setenv", "HOME",
                    "/tmp", "--setenv", "SDL_VIDEODRIVER", "dummy", "--setenv",
                    "SDL_AUDIODRIVER", "dummy", programs.timeout, "-s", "KILL",
                    std::to_string(limit + kSupervisorGraceSeconds), programs.dosbox, "-conf",
                    std::string(kSandboxRun) + "/" + kConfigName, "-noconsole"});
  return arguments;
}

// Copies the program's output, `text`, to ours with host line ends.
void pass_on_output(const std::string& text) {
  std::string converted;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    converted += text[i];
  }
  write_text(converted);
}

// The status the ladder wrote, `text`; false when the batch file did not
// reach its end line.
bool read_status(const std::string& text, int* status) {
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
  RunFiles run;
  const char own = free_letter();
  if (own == 0) {
    say("Cannot run " + program.dos() + " in DOSBox: no drive letter is free");
    return -1;
  }
  std::vector<Mount> mounts;
  for (char letter : mounted_drives()) {
    Mount mount;
    if (!mount_drive(letter, &run, &mount)) {
      say("Cannot run " + program.dos() + " in DOSBox: drive " + std::string(1, letter) +
          ": cannot be handed on: " + strerror(errno));
      return -1;
    }
    mounts.push_back(mount);
  }
  const bool with_input = !isatty(STDIN_FILENO);
  // DOSBox's own messages, and the sandbox's, go to its log, never to our
  // output.
  const int log = memfd_create(kLogName, MFD_CLOEXEC);
  if ((with_input && !copy_input(&run, start + limit)) || !write_config(&run, mounts, own) ||
      !write_batch(&run, own, program, arguments, with_input) || log < 0) {
    say("Cannot run " + program.dos() + " in DOSBox: cannot make its files: " + strerror(errno));
    if (log >= 0) close(log);
    return -1;
  }
  SpawnOptions options;
  options.output = log;
  // Reading the input took part of the time the program has.
  options.time_limit_seconds = std::max(1, limit - static_cast<int>(now_seconds() - start));
  options.wait_for_descendants = true;
  const std::vector<std::string> command =
      sandboxed_dosbox(programs, &run, mounts, options.time_limit_seconds);
  const int result = command.empty() ? -1 : spawn_and_wait(programs.bwrap, command, "", options);
  const std::string log_text = read_whole(log);
  close(log);
  if (result == -1) return -1;
  pass_on_output(run.read(kOutputName));
  if (result == kSpawnTimedOut) {
    say(program.dos() + " was stopped after " + std::to_string(limit) +
        " seconds (DOS_PROGRAM_TIMEOUT)");
    return kFailed;
  }
  int status;
  if (!read_status(run.read(kStatusName), &status)) {
    say("DOSBox did not run " + program.dos() + " to its end" + sandbox_failure(log_text));
    return kFailed;
  }
  return status;
}
