// DOS line input, once for every platform: the platform reads the keys and
// shows the echo, the editor keeps the line and says when it has ended.
// Without I/O of its own, so that the freestanding DOS program takes it as
// the host and the memory system do.
#ifndef RULES_LINE_EDITOR_H_
#define RULES_LINE_EDITOR_H_

#include <string>

#include "system/system.h"

// The byte of Ctrl-C: typed, or in redirected input, it is a break.
constexpr int kCtrlC = 0x03;

// Keys that are no byte come as 0x100 and their scan code, as DOS reports an
// extended key: Left arrow, and any other (which the editor ignores).
constexpr int kLeftKey = 0x14b;
constexpr int kOtherKey = 0x100;

// A key read at a prompt that waits for one: the key as it is, or kBreak
// for Ctrl-C's byte.
int key_or_break(int key);

class LineEditor {
 public:
  enum class Step {
    kTyping,   // the line goes on
    kEntered,  // Enter, or the end of the input, ended it
    kBroken,   // a break ended it
  };

  // A line typed after `prompt`, of at most `maximum` - 1 characters:
  // `maximum` counts the Enter, as DOS's buffered input does.
  LineEditor(const std::string& prompt, int maximum);

  // Takes one key (a byte, an extended key, kEndOfInput or kResumed) and
  // appends what the screen shows for it to `echo`: CR or LF (Enter) and
  // the end of the input end the line, with a carriage return; Ctrl-C
  // breaks it off, with no echo; Backspace, Delete and Left arrow erase the
  // last character, and Esc the whole line, each character as "\b \b"; a
  // byte from 20h up, or Tab (shown as one blank, so that erasing it takes
  // one step back), is typed, or rings the bell when the line is full;
  // kResumed shows the prompt and the line again from the start of the
  // cursor's row, which after the shell's lines is a row of its own; other
  // keys are ignored.
  Step take(int key, std::string* echo);

  // What has been typed so far.
  const std::string& line() const { return line_; }

 private:
  void erase(size_t count, std::string* echo);

  std::string prompt_;
  size_t limit_;
  std::string line_;
};

// Shows `prompt` and reads the line typed after it into `line` with the
// keys `next_key()` gives, each key's echo shown by `show(text)` (never
// empty), until Enter or the end of the input (true) or a break (false,
// with what was typed before it).
template <typename NextKey, typename Show>
bool edit_line(const std::string& prompt, int maximum, NextKey next_key, Show show,
               std::string* line) {
  LineEditor editor(prompt, maximum);
  if (!prompt.empty()) show(prompt);
  LineEditor::Step step;
  do {
    std::string echo;
    step = editor.take(next_key(), &echo);
    if (!echo.empty()) show(echo);
  } while (step == LineEditor::Step::kTyping);
  *line = editor.line();
  return step == LineEditor::Step::kEntered;
}

#endif  // RULES_LINE_EDITOR_H_
