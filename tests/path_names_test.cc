// The one rule of names below a folder, on hostile names: what the list
// file, the archive extractors and the drive layers' walk all take.
#include "rules/path_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/dos_path.h"

namespace {

using Names = std::vector<std::string>;

struct ReachCase {
  std::string path;
  Reach reach;
  Names walked;  // walk_dos_path from the folder QM\SUB
};

std::string shown(const std::string& path) {
  std::string text;
  for (const char c : path) text += c == '\0' ? std::string("\\0") : std::string(1, c);
  return "\"" + text + "\"";
}

TEST(ReachBelowFolder, Table) {
  const Names here = {"QM", "SUB"};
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
  for (const ReachCase& c : cases) {
    EXPECT_EQ(reach_below_folder(c.path.data(), static_cast<int>(c.path.size())), c.reach)
        << shown(c.path);
    EXPECT_EQ(walk_dos_path(c.path, here), c.walked) << shown(c.path);
  }
}

TEST(ReachBelowFolder, ReadsOnlyItsLength) {
  EXPECT_EQ(reach_below_folder("..\\X", 0), Reach::kBelow);
  EXPECT_EQ(reach_below_folder("...", 2), Reach::kOutside);
  EXPECT_EQ(reach_below_folder("A:", 1), Reach::kBelow);
  EXPECT_EQ(reach_below_folder("A\\..\\..", 4), Reach::kTakesBack);
}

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

}  // namespace
