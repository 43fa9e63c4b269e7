/*
 * Turns keys, one at a time, into an edited line and the text the screen should show for each.
 * take sorts a key into ending, breaking, redrawing, erasing or typing, and erase removes
 * characters from the line's end, echoing each removal.
 */
#include "rules/line_editor.h"

namespace {

constexpr int kBackspace = 0x08;
constexpr int kTab = 0x09;
constexpr int kEscape = 0x1b;
constexpr int kDelete = 0x7f;
constexpr char kBell = '\a';

// A typed character as the screen shows it.
char shown(char typed) { return typed == kTab ? ' ' : typed; }

}  // namespace

int key_or_break(int key) { return key == kCtrlC ? kBreak : key; }

LineEditor::LineEditor(const std::string& prompt, int maximum)
    : prompt_(prompt), limit_(maximum > 1 ? static_cast<size_t>(maximum - 1) : 0) {}

LineEditor::Step LineEditor::take(int key, std::string* echo) {
  if (key == kEndOfInput || key == '\r' || key == '\n') {
    *echo += '\r';
    return Step::kEntered;
  }
  if (key == kCtrlC) return Step::kBroken;
  if (key == kResumed) {
    *echo += '\r' + prompt_;
    for (const char c : line_) *echo += shown(c);
  } else if (key == kBackspace || key == kDelete || key == kLeftKey) {
    erase(1, echo);
  } else if (key == kEscape) {
    erase(line_.size(), echo);
  } else if ((key >= 0x20 && key <= 0xff) || key == kTab) {
    if (line_.size() < limit_) {
      line_ += static_cast<char>(key);
      *echo += shown(static_cast<char>(key));
    } else {
      *echo += kBell;
    }
  }
  return Step::kTyping;
}

void LineEditor::erase(size_t count, std::string* echo) {
  for (; count > 0 && !line_.empty(); --count) {
    line_.pop_back();
    *echo += "\b \b";
  }
}
