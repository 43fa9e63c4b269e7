// Running a program on a pseudo-terminal and reading its screen.
#ifndef TESTS_TERMINAL_H_
#define TESTS_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

// A text screen that follows what a program writes to its terminal: text
// (wrapping at the right margin), carriage return, line feed (straight
// down), backspace, and the escape sequences for cursor home and clearing.
class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Screen();
  void feed(const std::string& bytes);
  // Row `index` (0 is the top) up to its last written column.
  std::string row(int index) const;
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  int bells() const { return bells_; }

 private:
  void put(char c);
  void clear();

  std::vector<std::string> rows_;
  int row_ = 0;
  int column_ = 0;
  int bells_ = 0;
  std::string escape_;  // an escape sequence being read
};

// A program started on a new pseudo-terminal that it has as its controlling
// terminal and standard input; standard output goes to the terminal too, or
// to `output_file` when one is named.
class TerminalRun {
 public:
  enum class Launch {
    kSessionLeader,  // the program leads the terminal's session
    // The program is a job of a small shell that leads the session: in its
    // own process group, in the foreground, with a parent in the session,
    // so that Ctrl-Z stops it (a session leader's group is orphaned, and
    // the kernel discards its stop signals). The shell ends as the job does.
    kJob,
  };

  TerminalRun(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& env, const std::string& cwd,
              const std::string& output_file = "", Launch launch = Launch::kSessionLeader);
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads the program's output until `text` has appeared in it or `timeout`
  // seconds have passed; true when it appeared.
  bool wait_for(const std::string& text, double timeout = 5);
  // Waits until the program reads keys one by one (line buffering off), so
  // that keys typed next are not echoed by the terminal itself.
  bool wait_for_key_input(double timeout = 5);
  // Sends keys as typed.
  void type(const std::string& keys);
  // Waits for the program to end, reading its output; returns its status
  // (128 + signal when a signal ended it), or -1 after the timeout.
  int wait_exit(double timeout = 5);

  const Screen& screen() const { return screen_; }
  // The process that leads the terminal's session: the program, or its shell.
  pid_t pid() const { return child_; }
  // The terminal's foreground process group: the program's own process
  // once it runs as a job.
  pid_t foreground_group() const;
  const std::string& output() const { return output_; }
  // The terminal's settings before the program started, and now.
  const termios& settings_before() const { return before_; }
  termios settings_now() const;
  // Sets the terminal's settings, as a shell does while a job is stopped.
  void set_settings(const termios& settings);

 private:
  bool pump(double timeout);

  int master_ = -1;
  pid_t child_ = -1;
  Launch launch_;
  int status_ = -1;
  termios before_{};
  std::string output_;
  Screen screen_;
};

// The number of processes still alive in the session `session`.
int processes_in_session(pid_t session);

// Waits up to `timeout` seconds until the process `pid` is stopped; true
// when it is.
bool wait_until_stopped(pid_t pid, double timeout = 5);

// True when the settings a user would notice are equal.
bool same_settings(const termios& a, const termios& b);

#endif  // TESTS_TERMINAL_H_
