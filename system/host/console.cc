// The console: direct output to the terminal, DOS line input and key input
// from standard input, and the signal handling that puts the terminal back as
// it was on every way out, passes breaks on to a running child, and gives the
// terminal back while the program is stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rules/line_editor.h"
#include "system/host/breaks.h"
#include "hostio/file_io.h"
#include "system/system.h"

namespace {

constexpr int kEscape = 0x1b;
constexpr int kNoByte = -2;
// How long the bytes of one key's escape sequence may lag behind its Escape.
constexpr int kSequenceGapMilliseconds = 50;

// The signals that end the program, and with it any child it waits for.
// SIGXFSZ too: a file grown past its size limit ends the program like a
// break, and its half-written file must go.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

// Terminal state, shared with the signal handlers: the settings to put back,
// the settings in use, and whether they are in use right now.
int g_console_fd = -2;  // -2 until opened, -1 when there is no terminal
struct termios g_saved_output;
struct termios g_untranslated_output;
struct termios g_saved_input;
struct termios g_raw_input;
volatile sig_atomic_t g_output_changed = 0;
volatile sig_atomic_t g_input_changed = 0;
// Set when the program goes on after a stop, so that the prompt it waits at
// is shown again; cleared when a prompt starts to wait.
volatile sig_atomic_t g_resumed = 0;

// The child being waited for (0: none) and the last signal passed on to it.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_passed_on = 0;

// Input state: a byte read ahead, and whether a carriage return ended the
// last read, so that the line feed of a CR LF pair is not a second key.
int g_pushed_back = kNoByte;
bool g_after_carriage_return = false;

// Sets the terminal `fd` to `settings` and `*flag` to `on` with the handlers
// held off, so that no handler sees the one without the other. SIGTTOU stays
// open: a program in the background stops here as it should.
void set_mode(int fd, const termios& settings, volatile sig_atomic_t* flag, sig_atomic_t on) {
  sigset_t held, previous;
  sigfillset(&held);
  sigdelset(&held, SIGTTOU);
  sigprocmask(SIG_BLOCK, &held, &previous);
  *flag = on;
  tcsetattr(fd, TCSANOW, &settings);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Output before input: an echo changes the console's settings while the
// input's raw mode is on, and the input's saved settings are the original.
void put_back_terminal() {
  if (g_output_changed) tcsetattr(g_console_fd, TCSANOW, &g_saved_output);
  if (g_input_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
}

// Input before output, for the same reason.
void reapply_modes() {
  if (g_input_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_input);
  if (g_output_changed) tcsetattr(g_console_fd, TCSANOW, &g_untranslated_output);
}

void on_signal(int signal_number, siginfo_t* info, void*) {
  const pid_t child = g_child;
  if (child == 0) {
    end_by_signal(signal_number);
    return;
  }
  // A Ctrl-C or Ctrl-\ typed on the terminal (sent by the kernel) reaches the
  // whole foreground group, the child too; any other break is passed on.
  const bool from_terminal =
      (signal_number == SIGINT || signal_number == SIGQUIT) && info->si_code > 0;
  if (from_terminal) return;
  g_passed_on = signal_number;
  kill(child, signal_number);
}

void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;  // a stop is no failure of the call it interrupts
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: the terminal as the shell expects it while the program is stopped,
// and the prompt's modes again once it goes on.
void on_stop(int) {
  const int saved_errno = errno;
  put_back_terminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  catch_signal(SIGTSTP, on_stop);
  reapply_modes();
  errno = saved_errno;
}

// The shell may have set its own modes while the program was stopped, by
// Ctrl-Z or by SIGSTOP.
void on_continue(int) {
  const int saved_errno = errno;
  reapply_modes();
  g_resumed = 1;
  errno = saved_errno;
}

int console_fd() {
  if (g_console_fd == -2) {
    g_console_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (g_console_fd >= 0 && !isatty(g_console_fd)) {
      close(g_console_fd);
      g_console_fd = -1;
    }
  }
  return g_console_fd;
}

// Standard input in the mode of DOS's keyboard calls while the object lives:
// no line buffering, no echo, one byte at a time, Ctrl-C still a break.
class RawInput {
 public:
  RawInput() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_input) != 0) return;
    g_raw_input = g_saved_input;
    g_raw_input.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_raw_input.c_lflag |= ISIG;
    g_raw_input.c_cc[VMIN] = 1;
    g_raw_input.c_cc[VTIME] = 0;
    set_mode(STDIN_FILENO, g_raw_input, &g_input_changed, 1);
  }
  ~RawInput() {
    if (g_input_changed) set_mode(STDIN_FILENO, g_saved_input, &g_input_changed, 0);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
};

// Waits until standard input can be read; false when the program has gone
// on after a stop meanwhile (SIGCONT is held off between the look at the
// flag and the wait, which ppoll ends for it).
bool wait_for_input() {
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &previous);
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  while (!g_resumed && ppoll(&input, 1, nullptr, &previous) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  const bool resumed = g_resumed != 0;
  g_resumed = 0;
  return !resumed;
}

// One byte of standard input, kEndOfInput at its end or on an error, or
// kResumed when the program went on after a stop before the byte came.
int read_byte() {
  if (!wait_for_input()) return kResumed;
  unsigned char c;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return kEndOfInput;
  }
}

// The next byte of input as a key: the byte read ahead if there is one, and
// never the line feed of a CR LF pair whose carriage return ended a read.
int next_byte() {
  if (g_pushed_back != kNoByte) {
    const int c = g_pushed_back;
    g_pushed_back = kNoByte;
    return c;
  }
  const bool skip_line_feed = g_after_carriage_return;
  const int c = read_byte();
  // The pair's line feed may still come after the prompt is shown again.
  g_after_carriage_return = skip_line_feed && c == kResumed;
  return skip_line_feed && c == '\n' ? read_byte() : c;
}

// The byte after an Escape, or kEndOfInput when none comes: on a terminal
// only one that follows at once belongs to a key's sequence; a later one was
// typed after an Escape key.
int read_byte_after_escape() {
  if (isatty(STDIN_FILENO)) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready;
    while ((ready = poll(&input, 1, kSequenceGapMilliseconds)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return kEndOfInput;
  }
  return read_byte();
}

// Reads the rest of a key that starts with Escape: Left arrow (CSI D or
// SS3 D), any other key's sequence (CSI: parameters up to a final byte
// 0x40-0x7e; SS3: one byte), or Esc alone. A byte that cannot belong to the
// sequence is kept for the next read.
int read_escape_key() {
  const int introducer = read_byte_after_escape();
  if (introducer != '[' && introducer != 'O') {
    if (introducer != kEndOfInput) g_pushed_back = introducer;
    return kEscape;
  }
  bool has_parameters = false;
  for (;;) {
    const int c = read_byte();
    if (c >= 0x40 && c <= 0x7e) return c == 'D' && !has_parameters ? kLeftKey : kOtherKey;
    if (introducer == '[' && c >= 0x20 && c < 0x40) {
      has_parameters = true;
      continue;
    }
    if (c != kEndOfInput) g_pushed_back = c;
    return kOtherKey;
  }
}

// Whether Ctrl-C was left ignored by the caller (see install_break_handling).
bool breaks_ignored() {
  struct sigaction current;
  return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The next byte of input as a key, passing over Ctrl-C's byte when the
// caller ignores Ctrl-C; a carriage return is remembered, so that the line
// feed of its CR LF pair is not read as a key afterwards.
int next_key_byte() {
  int c;
  while ((c = next_byte()) == kCtrlC && breaks_ignored()) {
  }
  if (c == '\r') g_after_carriage_return = true;
  return c;
}

// The next key of a line: a byte, or a key whose sequence starts with Escape.
int next_line_key() {
  const int c = next_key_byte();
  return c == kEscape ? read_escape_key() : c;
}

}  // namespace

void end_by_signal(int signal_number) {
  put_back_terminal();
  g_output_changed = 0;
  g_input_changed = 0;
  run_cleanups();
  if (signal_number == SIGINT && g_console_fd >= 0) {
    const char text[] = "^C\r\n";
    ssize_t ignored = write(g_console_fd, text, sizeof text - 1);
    (void)ignored;
  }
  signal(signal_number, SIG_DFL);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal_number);
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  raise(signal_number);
  // The signal's default action has ended the program; this is the status a
  // shell would report for it, should it not have.
  _exit(128 + signal_number);
}

void install_break_handling() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  // One break at a time: the first one decides how the program ends.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kBreakSignals) sigaddset(&action.sa_mask, signal_number);
  sigaddset(&action.sa_mask, SIGTSTP);
  for (int signal_number : kBreakSignals) {
    struct sigaction previous;
    sigaction(signal_number, nullptr, &previous);
    // A break that the caller chose to ignore stays ignored, as in any shell.
    if (previous.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
  struct sigaction previous_stop;
  sigaction(SIGTSTP, nullptr, &previous_stop);
  if (previous_stop.sa_handler != SIG_IGN) catch_signal(SIGTSTP, on_stop);
  catch_signal(SIGCONT, on_continue);
}


void set_break_child(pid_t child) {
  if (child != 0) g_passed_on = 0;
  g_child = child;
}

int passed_on_break() { return g_passed_on; }

void clear_screen() {
  if (console_fd() >= 0) console_write("\x1b[H\x1b[2J");
}

void console_write(const std::string& text) {
  const int fd = console_fd();
  if (fd < 0) {
    write_all(STDERR_FILENO, text);
    return;
  }
  // Without output processing a line feed only moves down, as DOS's direct
  // console output does. The drains keep the switch from overtaking output
  // written before it.
  const bool changed = tcgetattr(fd, &g_saved_output) == 0;
  if (changed) {
    g_untranslated_output = g_saved_output;
    g_untranslated_output.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcdrain(fd);
    set_mode(fd, g_untranslated_output, &g_output_changed, 1);
  }
  write_all(fd, text);
  if (changed) {
    tcdrain(fd);
    set_mode(fd, g_saved_output, &g_output_changed, 0);
  }
}

bool console_read_line(const std::string& prompt, int maximum, std::string* line) {
  g_resumed = 0;
  RawInput raw;
  return edit_line(prompt, maximum, next_line_key, console_write, line);
}

int read_key() {
  g_resumed = 0;
  RawInput raw;
  const int key = next_key_byte();
  // The rest of a key's escape sequence is not a second key.
  if (key >= 0 && isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  return key_or_break(key);
}

int end_by_break() { end_by_signal(SIGINT); }
