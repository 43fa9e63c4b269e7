/*
 * Runs a test program on a new pseudo-terminal and keeps a copy of what it writes. TerminalRun
 * opens the terminal and forks. The child takes the terminal as its controlling terminal, can send
 * standard output to a file, can start as a job under a small shell, and then runs the program.
 * The parent reads the master side only in pump, which adds each chunk to output_ and to the
 * Screen. wait_for, wait_for_key_input and wait_exit each repeat pump until a deadline, and
 * status_ is set once the child is reaped. The free helpers read /proc to follow process states
 * and sessions.
 */
#include "tests/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/harness.h"

namespace {

// In the session leader of a new terminal: forks. The parent, as a shell,
// waits for the child and ends as it ended; the child returns as a job in
// the foreground.
void start_as_job() {
  // Runs after login_tty, so the shell parent leads the session and the terminal stays in both
  // processes.
  const pid_t job = fork();
  // 123 is this path's own exit code, so a failed fork can be told apart from the program's exit.
  if (job < 0) _exit(123);
  if (job == 0) {
    // A group of its own, separate from the session leader's orphaned one.
    setpgid(0, 0);
    // A process outside the foreground group may take the terminal only
    // while it does not stop at SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    return;
  }
  int status = 0;
  // Only an interruption is retried. Any other failure leaves status at 0, so the shell ends with
  // 0.
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  // The handler is reset to the default first, so raising the same signal ends the shell as it
  // ended the job, even if the signal was ignored or caught.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
}

}  // namespace

// Starts with kRows empty rows and the cursor at the top left.
Screen::Screen() { clear(); }

void Screen::clear() { rows_.assign(kRows, std::string()); }

void Screen::feed(const std::string& bytes) {
  for (char c : bytes) put(c);
}

// An escape sequence ends at the first byte from '@' to '~' after ESC, except a '[' right after
// ESC, which opens a CSI. Only ESC[H and ESC[2J act; other sequences are read and dropped.
// Example: ESC, '[', '2' and 'J' clear the rows, and the cursor stays where it was.
void Screen::put(char c) {
  if (!escape_.empty()) {
    escape_ += c;
    if (escape_.size() > 1 && (c >= '@' && c <= '~') && !(escape_.size() == 2 && c == '[')) {
      if (escape_ == "\x1b[H") row_ = column_ = 0;
      if (escape_ == "\x1b[2J") clear();
      escape_.clear();
    }
    return;
  }
  switch (c) {
    case '\x1b':
      escape_ = c;
      return;
    case '\r':
      column_ = 0;
      return;
    case '\n':
      // The cursor moves straight down and keeps its column. At the last row nothing scrolls.
      if (row_ < kRows - 1) ++row_;
      return;
    case '\b':
      // After a full row the column is kColumns while the wrap waits, so it is clamped first: 80
      // goes back to 79.
      if (column_ > 0) column_ = std::min(column_, kColumns) - 1;
      return;
    case '\a':
      ++bells_;
      return;
    default:
      break;
  }
  // The wrap waits for the next printable byte, so a row of exactly 80 characters followed by CR
  // LF does not leave an empty row.
  if (column_ >= kColumns) {  // a full row wraps before the next character
    column_ = 0;
    if (row_ < kRows - 1) ++row_;
  }
  std::string& line = rows_[row_];
  // Columns skipped by CR or backspace are filled with spaces, so row() is as long as the last
  // written column.
  if (static_cast<int>(line.size()) <= column_) line.resize(column_ + 1, ' ');
  line[column_] = c;
  ++column_;
}

// at() throws when the index is outside 0 to kRows - 1.
std::string Screen::row(int index) const { return rows_.at(index); }

// The window size matches Screen, so the program lays out text for 25 by 80. before_ is read
// before the fork, so it shows the settings before the program could change them. The argument and
// environment vectors are built before the fork, so the child only has to exec.
TerminalRun::TerminalRun(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& env, const std::string& cwd,
                         const std::string& output_file, Launch launch)
    : launch_(launch) {
  int slave = -1;
  struct winsize size = {Screen::kRows, Screen::kColumns, 0, 0};
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  tcgetattr(master_, &before_);

  std::vector<std::string> env_strings = test_environment(env);
  env_strings.push_back("TERM=vt100");
  std::vector<char*> envp = exec_vector(env_strings);
  std::vector<std::string> argv_strings = arguments;
  std::vector<char*> argv = exec_vector(argv_strings);

  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork");
  if (child_ == 0) {
    close(master_);
    // 120, 121 and 122 tell apart a failed terminal or folder, a failed output file and a failed
    // exec in the status.
    if (login_tty(slave) != 0 || chdir(cwd.c_str()) != 0) _exit(120);
    if (!output_file.empty()) {
      const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(121);
      close(out);
    }
    if (launch == Launch::kJob) start_as_job();
    execve(program.c_str(), argv.data(), envp.data());
    _exit(122);
  }
  // With its copy of the slave closed, reads on the master fail once every process holding the
  // terminal is gone, which lets pump stop.
  close(slave);
}

// Only a child not yet reaped is killed. In job mode the program's foreground group is killed
// first with a negative pid, because killing the shell alone would leave the job running.
TerminalRun::~TerminalRun() {
  if (status_ < 0 && launch_ == Launch::kJob) {
    const pid_t job = foreground_group();
    if (job > 0 && job != child_) kill(-job, SIGKILL);
  }
  if (status_ < 0 && child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

// One read of up to 4096 bytes per call. False means a timeout, an error or the end, and nothing
// else.
bool TerminalRun::pump(double timeout) {
  pollfd poll_fd = {master_, POLLIN, 0};
  if (poll(&poll_fd, 1, static_cast<int>(timeout * 1000)) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // EIO once the terminal's last user has gone
  output_.append(buffer, static_cast<size_t>(got));
  screen_.feed(std::string(buffer, static_cast<size_t>(got)));
  return true;
}

// A quiet pump is the moment to check whether the child has ended. Once it has, the remaining
// output is drained before the last search, so text written just before the exit still counts. The
// status is stored as wait_exit would store it.
bool TerminalRun::wait_for(const std::string& text, double timeout) {
  const double end = monotonic_seconds() + timeout;
  while (output_.find(text) == std::string::npos) {
    const double left = end - monotonic_seconds();
    if (left <= 0) return false;
    if (!pump(left) && status_ < 0) {
      int status;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        while (pump(0.05)) {
        }
        return output_.find(text) != std::string::npos;
      }
    }
  }
  return true;
}

// Watches the ICANON flag the program sets on the terminal, and pumps meanwhile, so a program
// blocked on a full terminal can still reach the point where it turns line mode off.
bool TerminalRun::wait_for_key_input(double timeout) {
  const double end = monotonic_seconds() + timeout;
  while (settings_now().c_lflag & ICANON) {
    if (monotonic_seconds() > end) return false;
    pump(0.005);
  }
  return true;
}

void TerminalRun::type(const std::string& keys) {
  // A short write counts as a failure too.
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type");
  }
}

// The output is drained after the exit, and a status already stored by wait_for is returned
// without waiting again.
int TerminalRun::wait_exit(double timeout) {
  const double end = monotonic_seconds() + timeout;
  while (status_ < 0) {
    int status;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (monotonic_seconds() > end) return -1;
    pump(0.02);
  }
  while (pump(0.05)) {
  }
  return status_;
}

// The settings stay zeroed when tcgetattr fails.
termios TerminalRun::settings_now() const {
  termios now_settings{};
  tcgetattr(master_, &now_settings);
  return now_settings;
}

pid_t TerminalRun::foreground_group() const { return tcgetpgrp(master_); }

void TerminalRun::set_settings(const termios& settings) {
  tcsetattr(master_, TCSANOW, &settings);
}

namespace {

// The state letter of a process in /proc ('T' when stopped), or 0 when it
// is gone.
char process_state(pid_t pid) {
  // The state comes after the last ')', because the command name inside the parentheses may itself
  // hold spaces or parentheses.
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat_line;
  if (!std::getline(stat_file, stat_line)) return 0;
  std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 1));
  char state = 0;
  fields >> state;
  return state;
}

}  // namespace

bool wait_until_stopped(pid_t pid, double timeout) {
  const double end = monotonic_seconds() + timeout;
  while (process_state(pid) != 'T') {
    if (monotonic_seconds() > end) return false;
    usleep(1000);
  }
  return true;
}

// Walks only the numeric entries of /proc. A process that vanishes mid-walk gives an empty line,
// fails the parse and is not counted, and neither are zombies.
int processes_in_session(pid_t session) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    // Fields after the command's closing parenthesis: state ppid pgrp session.
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 1));
    std::string state;
    long parent, group, its_session;
    if (fields >> state >> parent >> group >> its_session && its_session == session &&
        state != "Z") {
      ++count;
    }
  }
  return count;
}

// Compares the four flag words and the control characters. Speeds and any other fields are left
// out.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
