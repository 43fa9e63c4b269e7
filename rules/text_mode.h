// DOS text mode, once for every platform: the list file's bytes come from
// the platform in blocks, and a carriage return before a line feed is
// dropped, a Ctrl-Z byte ends the file, and a failed read stays apart from
// the end.
#ifndef RULES_TEXT_MODE_H_
#define RULES_TEXT_MODE_H_

#include "system/system.h"

class TextModeFile : public TextFile {
 public:
  int read_char() override;

 protected:
  // Reads up to `size` bytes into `buffer`. Returns the count, 0 at the end
  // of the file, or -1 when the read failed.
  virtual int read_block(unsigned char* buffer, int size) = 0;

 private:
  static constexpr int kReading = 0;

  // The next byte without taking it, or the state that stopped the
  // reading: kEnd or kError.
  int peek_byte();
  int next_byte();

  unsigned char buffer_[512];
  int position_ = 0;
  int length_ = 0;
  int state_ = kReading;
};

#endif  // RULES_TEXT_MODE_H_
