/*
 * Tests edit_line, which reads keys one at a time from a callback, sends echoed text to a second
 * callback and leaves the typed line in an output string, and also tests key_or_break. A table
 * covers single-line cases, checking the return value, the final line, the joined echo and how
 * many keys were consumed. A second test keeps each echo separately to check the prompt and how it
 * is redrawn after kResumed.
 */
#include "rules/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys of `text`, one a byte.
std::vector<int> keys(const std::string& text) {
  std::vector<int> result;
  // The cast through unsigned char keeps bytes of 0x80 and above positive, so "\x82" becomes key
  // 130 and not a negative number.
  for (const char c : text) result.push_back(static_cast<unsigned char>(c));
  return result;
}

// Joins two key lists; the left one is taken by value and extended, so the caller's vector is left
// as it was.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LineEditor, Table) {
  const struct {
    const char* what;
    int maximum;
    std::vector<int> keys;
    bool entered;
    std::string line;
    std::string echo;
    size_t keys_taken;
  } cases[] = {
      {"CR ends the line", 77, keys("C:\\QM\rX"), true, "C:\\QM", "C:\\QM\r", 6},
      {"LF ends the line", 77, keys("C:\\QM\nX"), true, "C:\\QM", "C:\\QM\r", 6},
      {"the end of the input ends the line", 77, keys("C:") + std::vector<int>{kEndOfInput}, true,
       "C:", "C:\r", 3},
      {"Ctrl-C breaks off, and nothing after it is taken", 77, keys("C:\\Q\x03X\r"), false,
       "C:\\Q", "C:\\Q", 5},
      {"Backspace, Delete and Left erase one", 77,
       keys("ABCD\b\x7f") + std::vector<int>{kLeftKey} + keys("\r"), true, "A",
       "ABCD\b \b\b \b\b \b\r", 8},
      {"erasing an empty line shows nothing", 77, keys("\b\x7f\r"), true, "", "\r", 3},
      {"Esc discards the line", 77, keys("AB\x1b" "C\r"), true, "C", "AB\b \b\b \bC\r", 5},
      {"a full line rings the bell", 4, keys("ABCDE\b" "F\r"), true, "ABF",
       "ABC\a\a\b \bF\r", 8},
      {"a maximum of 1 takes no character", 1, keys("A\r"), true, "", "\a\r", 2},
      {"Tab is typed and shows as a blank", 77, keys("A\tB\r"), true, "A\tB", "A B\r", 4},
      {"bytes of code page 437 are typed", 77, keys("\x82\xe9\r"), true, "\x82\xe9",
       "\x82\xe9\r", 3},
      {"other control bytes and other keys are ignored", 77,
       keys("A\x01\x1a") + std::vector<int>{kOtherKey, 0x148} + keys("B\r"), true, "AB", "AB\r",
       7},
  };
  for (const auto& c : cases) {
    size_t taken = 0;
    std::string echo;
    // The line starts as "old" so that each case shows edit_line replaces it rather than
    // appending; the empty-line case expects "" back.
    std::string line = "old";
    // at() throws if the editor asks for a key past the list, and taken matches keys_taken only
    // when the editor stops right after the ending key; the Ctrl-C case stops after 5 of its 7
    // keys.
    const bool entered = edit_line(
        "", c.maximum, [&] { return c.keys.at(taken++); },
        [&](const std::string& text) {
          // The editor must never call the echo with an empty string, not even for the final "\r".
          EXPECT_FALSE(text.empty()) << c.what;
          echo += text;
        },
        &line);
    EXPECT_EQ(entered, c.entered) << c.what;
    EXPECT_EQ(line, c.line) << c.what;
    EXPECT_EQ(echo, c.echo) << c.what;
    EXPECT_EQ(taken, c.keys_taken) << c.what;
  }
}

// The prompt comes first; after a stop it is shown again with the line as
// the screen showed it, from the start of the cursor's row, and typing
// goes on.
TEST(LineEditor, ShowsThePromptAndAfterAStopShowsItAgain) {
  const std::vector<int> keys =
      std::vector<int>{'C', ':', '\t', 'X', 0x08, kResumed, 'Q', kResumed, '\x1b', kResumed, 'D',
                       '\r'};
  size_t taken = 0;
  std::vector<std::string> shown;
  std::string line;
  EXPECT_TRUE(edit_line(
      "Where? ", 5, [&] { return keys.at(taken++); },
      [&](const std::string& text) { shown.push_back(text); }, &line));
  EXPECT_EQ(line, "D");
  EXPECT_EQ(taken, keys.size());
  // After Backspace, the kResumed redraw shows the prompt and "C: ", with the tab as a blank; Esc
  // then erases the four shown characters of "C: Q" in one echo of four "\b \b".
  const std::vector<std::string> expected = {
      "Where? ", "C", ":", " ", "X", "\b \b", "\rWhere? C: ", "Q", "\rWhere? C: Q",
      "\b \b\b \b\b \b\b \b", "\rWhere? ", "D", "\r"};
  EXPECT_EQ(shown, expected);
}

TEST(LineEditor, OnlyCtrlCIsABreakAtAKeyPrompt) {
  // Only 0x03 becomes kBreak; NUL, Esc, high bytes and the special key codes pass through
  // unchanged.
  EXPECT_EQ(key_or_break(0x03), kBreak);
  for (const int key : {int{'x'}, 0x00, 0x1b, 0x83, kLeftKey, kEndOfInput, kResumed}) {
    EXPECT_EQ(key_or_break(key), key) << key;
  }
}

}  // namespace
