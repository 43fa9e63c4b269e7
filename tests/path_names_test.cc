// The one rule of names below a folder, on hostile names: what the list
// file, the archive extractors and the drive layers' walk all take.
#include "rules/path_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/dos_name.h"
#include "rules/dos_path.h"

namespace {

using Names = std::vector<std::string>;

// Each row feeds one path to both reach_below_folder and walk_dos_path, so the class the rule
// gives a path can be checked against the names the walk actually reaches from QM\SUB.
struct ReachCase {
  std::string path;
  Reach reach;
  Names walked;  // walk_dos_path from the folder QM\SUB
};

// Quotes the path and writes each NUL as the two characters backslash and zero, so a failure
// message still shows a NUL that would otherwise print as nothing; a path of A, NUL, B shows as
// "A\0B" in quotes.
std::string shown(const std::string& path) {
  std::string text;
  for (const char c : path) text += c == '\0' ? std::string("\\0") : std::string(1, c);
  return "\"" + text + "\"";
}

TEST(ReachBelowFolder, Table) {
  const Names here = {"QM", "SUB"};
  // kBelow keeps every name inside, kTakesBack climbs only out of names the path itself entered
  // (A\..\B ends at QM\SUB\B), and kOutside climbs past the folder, starts at a separator or
  // starts with any character and a colon; a\..\..\b is outside because its second ".." leaves
  // SUB, walking to QM, b.
  const ReachCase cases[] = {
      {"", Reach::kBelow, here},
      {"README.TXT", Reach::kBelow, {"QM", "SUB", "README.TXT"}},
      {"A\\B", Reach::kBelow, {"QM", "SUB", "A", "B"}},
      {"a/./b", Reach::kBelow, {"QM", "SUB", "a", "b"}},
      {"./a//b/", Reach::kBelow, {"QM", "SUB", "a", "b"}},
      {".", Reach::kBelow, here},
      {"...", Reach::kBelow, {"QM", "SUB", "..."}},
      {"..A\\A..", Reach::kBelow, {"QM", "SUB", "..A", "A.."}},
      {"A\\..\\B", Reach::kTakesBack, {"QM", "SUB", "B"}},
      {"A/..", Reach::kTakesBack, here},
      {"A\\B\\..\\..\\C", Reach::kTakesBack, {"QM", "SUB", "C"}},
      {"..", Reach::kOutside, {"QM"}},
      {"..\\X", Reach::kOutside, {"QM", "X"}},
      {"a\\..\\..\\b", Reach::kOutside, {"QM", "b"}},
      {"A/./../../..\\..\\..\\B", Reach::kOutside, {"B"}},
      {"\\x", Reach::kOutside, {"x"}},
      {"/x", Reach::kOutside, {"x"}},
      {"\\", Reach::kOutside, {}},
      {"C:x", Reach::kOutside, {"QM", "SUB", "C:x"}},
      {"c:\\x", Reach::kOutside, {"QM", "SUB", "c:", "x"}},  // the walk takes no drive
      {"1:x", Reach::kOutside, {"QM", "SUB", "1:x"}},
      {"A:", Reach::kOutside, {"QM", "SUB", "A:"}},
      {"A\\C:", Reach::kBelow, {"QM", "SUB", "A", "C:"}},
      // A NUL is a character: it neither ends the path early nor hides a climb.
      {std::string("A\0B\\..\\..", 9), Reach::kOutside, {"QM"}},
      {std::string("..\0", 3), Reach::kBelow, {"QM", "SUB", std::string("..\0", 3)}},
      {std::string("\0:", 2), Reach::kOutside, {"QM", "SUB", std::string("\0:", 2)}},
  };
  // The rule takes a pointer and a length rather than a C string, which is how an embedded NUL
  // stays part of the path instead of ending it.
  for (const ReachCase& c : cases) {
    EXPECT_EQ(reach_below_folder(c.path.data(), static_cast<int>(c.path.size())), c.reach)
        << shown(c.path);
    EXPECT_EQ(walk_dos_path(c.path, here), c.walked) << shown(c.path);
  }
}

// Only the given length is read: "..\X" at 0 is empty and below, "..." at 2 is ".." and outside,
// "A:" at 1 is "A" and below, and "A\..\.." at 4 is "A\.." and takes back.
TEST(ReachBelowFolder, ReadsOnlyItsLength) {
  EXPECT_EQ(reach_below_folder("..\\X", 0), Reach::kBelow);
  EXPECT_EQ(reach_below_folder("...", 2), Reach::kOutside);
  EXPECT_EQ(reach_below_folder("A:", 1), Reach::kBelow);
  EXPECT_EQ(reach_below_folder("A\\..\\..", 4), Reach::kTakesBack);
}

// A plain name is one the walk keeps as a single entry: not empty, not "." or "..", with no
// separator and no NUL, though "..." and "..A" pass.
TEST(IsPlainName, Table) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"README.TXT", true},
      {"...", true},
      {"..A", true},
      {"A B", true},
      {"", false},
      {".", false},
      {"..", false},
      {"A\\B", false},
      {"A/B", false},
      {"\\", false},
      {"/..", false},
      {std::string("A\0", 2), false},
      {std::string("\0", 1), false},
      {std::string("..\0", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_name(c.name.data(), static_cast<int>(c.name.size())), c.plain)
        << shown(c.name);
  }
}

// has_drive needs at least two characters with a colon second, and takes any first character ("1:"
// counts); is_drive_letter takes only ASCII A to Z in either case, refusing the neighbours '@',
// '[', '`', '{' and the high byte 0xc1.
TEST(PathNames, DrivesAndSeparators) {
  EXPECT_TRUE(is_separator('\\'));
  EXPECT_TRUE(is_separator('/'));
  EXPECT_FALSE(is_separator(':'));
  EXPECT_FALSE(is_separator('\0'));
  EXPECT_TRUE(has_drive("1:", 2));
  EXPECT_FALSE(has_drive("C:", 1));
  EXPECT_FALSE(has_drive(":C", 2));
  for (const char letter : {'A', 'Z', 'a', 'z'}) EXPECT_TRUE(is_drive_letter(letter)) << letter;
  for (const char other : {'@', '[', '`', '{', '1', ':', '\0', '\xc1'}) {
    EXPECT_FALSE(is_drive_letter(other)) << static_cast<int>(other);
  }
}

// The name DOS makes of a typed one: what a folder made at the destination
// prompt is called on every platform. An empty `made` is a refused name.
TEST(MakeDosName, Table) {
  // The name is cut to eight characters and the extension to three before trailing blanks are
  // dropped; a refused character counts even past the cut, and bytes 0x7f and above are kept as
  // they are.
  const struct {
    std::string name;
    std::string made;
  } cases[] = {
      {"GAMES", "GAMES"},
      {"games", "games"},
      {"LONGERNAME.DIRX", "LONGERNA.DIR"},
      {"LONGERNAME", "LONGERNA"},
      {"GAMES   ", "GAMES"},
      {"GAMES   .X  ", "GAMES.X"},
      {"GAMES  .TXT", "GAMES.TXT"},
      {"GAMES   X", "GAMES"},  // cut to 8 first, which leaves blanks at the end
      {"GAMES.", "GAMES"},
      {"GAMES.   ", "GAMES"},
      {"MY GAMES", "MY GAMES"},
      {"A.B", "A.B"},
      {"\x82T\xe9.\xff", "\x82T\xe9.\xff"},  // code page 437 letters
      {"BAD|NAME", ""},
      {"BAD\"NAME", ""},
      {"LONGNAME|", ""},  // also where the name is cut
      {"A.B.C", ""},
      {".X", ""},
      {"", ""},
      {"   ", ""},
      {"   .TXT", ""},
      {"GA\tMES", ""},
      {"GAMES\x7f", "GAMES\x7f"},
      {std::string("A\0B", 3), ""},
      {"A\\B", ""},
      {"A/B", ""},
  };
  // The buffer has one byte more than the maximum, all set to '#', so a write past
  // kMadeDosNameMaximum shows up in that last byte; a negative size means the name was refused.
  for (const auto& c : cases) {
    char made[kMadeDosNameMaximum + 1];
    std::fill(made, made + sizeof made, '#');
    const int size = make_dos_name(c.name.data(), static_cast<int>(c.name.size()), made);
    EXPECT_EQ(size < 0 ? "" : std::string(made, static_cast<size_t>(size)), c.made)
        << shown(c.name);
    EXPECT_EQ(made[kMadeDosNameMaximum], '#') << shown(c.name) << ": written past its room";
    // The string form returns whether the name was made and leaves its output as it was on
    // refusal, which is why "old" must survive.
    std::string made_string = "old";
    EXPECT_EQ(make_dos_name(c.name, &made_string), !c.made.empty()) << shown(c.name);
    EXPECT_EQ(made_string, c.made.empty() ? "old" : c.made) << shown(c.name);
  }
  // Each refused character, placed between two letters, must make the pointer form return -1 into
  // a buffer of exactly the maximum size.
  for (const char refused : std::string("\"*+,/:;<=>?[\\]|")) {
    const std::string name = std::string("A") + refused + "B";
    char made[kMadeDosNameMaximum];
    EXPECT_EQ(make_dos_name(name.data(), 3, made), -1) << name;
  }
  // Control characters 1 through 0x1F are all refused; NUL is covered by the table's "A\0B" row.
  for (int control = 1; control < 0x20; ++control) {
    const std::string name = std::string("A") + static_cast<char>(control);
    char made[kMadeDosNameMaximum];
    EXPECT_EQ(make_dos_name(name.data(), 2, made), -1) << control;
  }
}

}  // namespace
