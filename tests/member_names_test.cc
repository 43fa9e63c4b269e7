// The DOS extractor's rule for member names, which mksfx applies too.
#include "archive/dos/member_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MemberNames, RefusesWhatDosCannotTakeAsItIs) {
  // Each case gives a name, whether it names a folder, and the refusal expected from
  // dos_member_path.
  struct Case {
    std::string name;
    bool folder;
    NameRefusal refusal;
  };
  const bool file = false;
  const bool folder = true;
  // Doubled separators and "." components are dropped, and either slash separates. Any ".."
  // component is refused, even when it returns inside. A leading slash or drive, an empty name, or
  // "./" given as a file leads outside. Each component must be 8.3 from the allowed characters.
  // Device names are refused in any case and with an extension, while CONFIG.SYS and COM5 pass. A
  // colon counts as a drive only at the start, so "DOCS/A:B" is only a bad name.
  const std::vector<Case> cases = {
      {"README.TXT", file, NameRefusal::kNone},
      {"./DOCS//READ.ME", file, NameRefusal::kNone},
      {"docs\\read.me", file, NameRefusal::kNone},
      {"DOCS/", folder, NameRefusal::kNone},
      {"./", folder, NameRefusal::kNone},
      {"12345678.123", file, NameRefusal::kNone},
      {"A$~!#%&-.'_@", file, NameRefusal::kNone},
      {"../EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"DOCS/../../EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"DOCS/../EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"..", folder, NameRefusal::kLeadsOutside},
      {"/EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"\\EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"C:EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"C:\\EVIL.TXT", file, NameRefusal::kLeadsOutside},
      {"", file, NameRefusal::kLeadsOutside},
      {"./", file, NameRefusal::kLeadsOutside},
      {"LONGNAME9.TXT", file, NameRefusal::kNotDosName},
      {"NAME.TEXT", file, NameRefusal::kNotDosName},
      {"NAME.", file, NameRefusal::kNotDosName},
      {".PROFILE", file, NameRefusal::kNotDosName},
      {"A.B.C", file, NameRefusal::kNotDosName},
      {"A B.TXT", file, NameRefusal::kNotDosName},
      {"A*.TXT", file, NameRefusal::kNotDosName},
      {"A?.TXT", file, NameRefusal::kNotDosName},
      {"A:B", file, NameRefusal::kLeadsOutside},
      {"DOCS/A:B", file, NameRefusal::kNotDosName},
      {"DOCS/A|B", file, NameRefusal::kNotDosName},
      {"TAB\t.TXT", file, NameRefusal::kNotDosName},
      {"CON", file, NameRefusal::kNotDosName},
      {"con.txt", file, NameRefusal::kNotDosName},
      {"DOCS/Lpt1.DAT", file, NameRefusal::kNotDosName},
      {"NUL/A.TXT", file, NameRefusal::kNotDosName},
      {"CLOCK$", file, NameRefusal::kNotDosName},
      {"CONFIG.SYS", file, NameRefusal::kNone},
      {"COM5", file, NameRefusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Large enough for every name in the table, so kTooLong never arises here.
    char path[64];
    EXPECT_EQ(dos_member_path(c.name.c_str(), c.folder, path, sizeof path), c.refusal);
    // A refused name leaves no path behind.
    if (c.refusal != NameRefusal::kNone) {
      EXPECT_STREQ(path, "");
    }
  }
}

TEST(MemberNames, GivesTheDosPathBelowTheTarget) {
  const char name[] = "./DOCS//SUB/./READ.ME";
  // The cleaned path "DOCS\SUB\READ.ME" has 16 characters, so a buffer of 17 holds it with its
  // terminator, and 16 is one too short.
  char path[20];
  ASSERT_EQ(dos_member_path(name, false, path, sizeof path), NameRefusal::kNone);
  EXPECT_STREQ(path, "DOCS\\SUB\\READ.ME");
  ASSERT_EQ(dos_member_path(name, false, path, 17), NameRefusal::kNone);
  EXPECT_STREQ(path, "DOCS\\SUB\\READ.ME");
  // Running out of room also leaves the path empty.
  EXPECT_EQ(dos_member_path(name, false, path, 16), NameRefusal::kTooLong);
  EXPECT_STREQ(path, "");
  // A fault before the path runs out counts first.
  EXPECT_EQ(dos_member_path("LONGNAME9/A.TXT", false, path, 4), NameRefusal::kNotDosName);
}

}  // namespace
