// Standard output, the console and the keyboard. Redirected standard input
// is read byte by byte (3Fh), which reports its end; DOS's own keyboard
// functions would go on past it with stray bytes, or never return. The
// keyboard is read key by key (08h), the line too, so that Ctrl-C is a break
// as soon as it is typed also where DOS hands it on as a key (DOSBox, whose
// buffered input 0Ah would take it into the line).
#include "rules/line_editor.h"
#include "system/dos/dos.h"
#include "system/system.h"

namespace {

constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
// The console: COMMAND.COM never redirects standard error.
constexpr uint16_t kConsole = 2;

// Whether a carriage return ended the last read, so that the line feed of
// a CR LF pair is not a second key.
bool g_after_carriage_return = false;

bool input_is_keyboard() {
  uint16_t information;
  return device_information(kStandardInput, &information) && (information & kIsDevice) != 0 &&
         (information & kIsConsoleInput) != 0;
}

// One byte of standard input, or kEndOfInput at its end or on an error.
int read_input_byte() {
  unsigned char c = 0;
  DosRegisters r;
  r.ax = 0x3f00;
  r.bx = kStandardInput;
  r.cx = 1;
  r.dx = offset_of(&c);
  if (!call_dos(&r) || r.ax == 0) return kEndOfInput;
  return c;
}

// The next byte of redirected input as a key, never the line feed of a CR LF
// pair whose carriage return was a key.
int next_input_key() {
  const bool skip_line_feed = g_after_carriage_return;
  const int c = read_input_byte();
  const int key = skip_line_feed && c == '\n' ? read_input_byte() : c;
  g_after_carriage_return = key == '\r';
  return key;
}

// A key without echo (08h, which lets Ctrl-C break on DOS, though DOSBox
// hands it on as a key); an extended key comes as 0 and its scan code, and
// counts once.
int read_keyboard_key() {
  DosRegisters r;
  r.ax = 0x0800;
  call_dos(&r);
  if ((r.ax & 0xff) != 0) return r.ax & 0xff;
  r.ax = 0x0800;
  call_dos(&r);
  return 0x100 | (r.ax & 0xff);
}

// The next key, from the keyboard or from redirected input.
int next_key() { return input_is_keyboard() ? read_keyboard_key() : next_input_key(); }

}  // namespace

int write_text(const std::string& text) {
  std::string translated;
  for (const char c : text) {
    if (c == '\n') translated += '\r';
    translated += c;
  }
  return write_handle(kStandardOutput, translated.data(), static_cast<uint16_t>(translated.size()))
             ? 0
             : -1;
}

int write_line(const std::string& text) { return write_text(text + "\n"); }

void clear_screen() {
  // Setting the video mode again (INT 10h, 00h) clears the screen and puts
  // the cursor at the top left; 0Fh tells the mode.
  uint16_t mode;
  asm volatile("int $0x10" : "=a"(mode) : "a"(static_cast<uint16_t>(0x0f00)) : "bx", "memory");
  uint16_t set_mode = mode & 0x7f;
  asm volatile("int $0x10" : "+a"(set_mode) : : "bx", "cx", "dx", "si", "di", "memory");
}

void console_write(const std::string& text) {
  write_handle(kConsole, text.data(), static_cast<uint16_t>(text.size()));
}

bool console_read_line(const std::string& prompt, int maximum, std::string* line) {
  return edit_line(prompt, maximum, next_key, console_write, line);
}

int read_key() { return key_or_break(next_key()); }

int end_by_break() {
  console_write("^C\r\n");
  end_program(0);
}
