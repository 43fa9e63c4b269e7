// The console: direct output to the terminal, DOS line input and key input
// from standard input, and the break handling that puts the terminal back as
// it was on every way out.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/drives.h"
#include "system/internal.h"
#include "system/system.h"

namespace {

constexpr char kBell = '\a';
constexpr int kBackspace = 0x08;
constexpr int kDelete = 0x7f;

// Terminal state, shared with the signal handler: the settings to put back
// and whether they are changed right now.
int g_console_fd = -2;  // -2 until opened, -1 when there is no terminal
struct termios g_saved_output;
struct termios g_saved_input;
volatile sig_atomic_t g_output_changed = 0;
volatile sig_atomic_t g_input_changed = 0;
void (*volatile g_break_cleanup)() = nullptr;

// Output before input: an echo changes the console's settings while the
// input's raw mode is on, and the input's saved settings are the original.
void restore_terminal() {
  if (g_output_changed) tcsetattr(g_console_fd, TCSANOW, &g_saved_output);
  g_output_changed = 0;
  if (g_input_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
  g_input_changed = 0;
}

void on_break(int signal_number) {
  restore_terminal();
  if (g_break_cleanup != nullptr) g_break_cleanup();
  if (signal_number == SIGINT && g_console_fd >= 0) {
    const char text[] = "^C\r\n";
    ssize_t ignored = write(g_console_fd, text, sizeof text - 1);
    (void)ignored;
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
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
    struct termios raw = g_saved_input;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_input_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~RawInput() {
    if (g_input_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
    g_input_changed = 0;
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
};

// One byte of standard input, or kEndOfInput at its end or on an error.
int read_byte() {
  unsigned char c;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return kEndOfInput;
  }
}

}  // namespace

void install_break_handling() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_break;
  sigemptyset(&action.sa_mask);
  // SIGXFSZ too: a file grown past its size limit ends the program like a
  // break, and its half-written file must go.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    struct sigaction previous;
    sigaction(signal_number, nullptr, &previous);
    // A break that the caller chose to ignore stays ignored, as in any shell.
    if (previous.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}

void set_break_cleanup(void (*cleanup)()) { g_break_cleanup = cleanup; }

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
  // console output does.
  const bool changed = tcgetattr(fd, &g_saved_output) == 0;
  if (changed) {
    struct termios untranslated = g_saved_output;
    untranslated.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    g_output_changed = 1;
    tcsetattr(fd, TCSADRAIN, &untranslated);
  }
  write_all(fd, text);
  if (changed) {
    tcsetattr(fd, TCSADRAIN, &g_saved_output);
    g_output_changed = 0;
  }
}

std::string console_read_line(int maximum) {
  const size_t limit = maximum > 1 ? static_cast<size_t>(maximum - 1) : 0;
  std::string line;
  RawInput raw;
  for (;;) {
    const int c = read_byte();
    if (c == kEndOfInput || c == '\n' || (c == '\r' && isatty(STDIN_FILENO))) break;
    if (c == kBackspace || c == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        console_write("\b \b");
      }
    } else if (c >= 0x20) {
      if (line.size() < limit) {
        line += static_cast<char>(c);
        console_write(std::string(1, static_cast<char>(c)));
      } else {
        console_write(std::string(1, kBell));
      }
    }
  }
  console_write("\r");
  return line;
}

int read_key() {
  RawInput raw;
  const int key = read_byte();
  if (key == kEndOfInput) return kEndOfInput;
  // The rest of a key's escape sequence is not a second key.
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  drive_layer().change_disks();
  return key;
}
