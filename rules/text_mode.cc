#include "rules/text_mode.h"

namespace {

constexpr int kCtrlZ = 0x1a;

}  // namespace

int TextModeFile::read_char() {
  const int c = next_byte();
  if (c == kCtrlZ) {
    state_ = kEnd;
    position_ = length_ = 0;
    return kEnd;
  }
  if (c == '\r' && peek_byte() == '\n') return next_byte();
  return c;
}

int TextModeFile::peek_byte() {
  if (position_ == length_ && state_ == kReading) {
    const int got = read_block(buffer_, static_cast<int>(sizeof buffer_));
    position_ = 0;
    length_ = got > 0 ? got : 0;
    // A failed read is kept apart from the end, so that the entries after it
    // are not taken for the end of the list.
    if (got == 0) state_ = kEnd;
    if (got < 0) state_ = kError;
  }
  return position_ < length_ ? buffer_[position_] : state_;
}

int TextModeFile::next_byte() {
  const int c = peek_byte();
  if (c >= 0) ++position_;
  return c;
}
