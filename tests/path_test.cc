/*
 * Table tests pin down split_path and merge_path on DOS-style paths. split_path finds a drive only
 * at the very start, takes the directory up to and including the last separator, cuts the name to
 * eight characters and the extension to a dot plus three, and starts the extension at the last
 * dot. merge_path puts the parts back together, adding the missing colon, separator or dot.
 */
#include <gtest/gtest.h>

#include "system/system.h"

namespace {

struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

// "ARCHIVE.TAR.GZ" splits at its last dot, so the name "ARCHIVE.TAR" is cut to eight as
// "ARCHIVE."; " C:\QM" has no drive because the colon is not second.
TEST(SplitPath, Table) {
  const SplitCase cases[] = {
      {"A:\\INSTALL.EXE", "A:", "\\", "INSTALL", ".EXE"},
      {"INSTALL.EXE", "", "", "INSTALL", ".EXE"},
      {"d:\\longername", "d:", "\\", "longerna", ""},
      {"C:\\QM.DIRX", "C:", "\\", "QM", ".DIR"},
      {"C:\\QM\\", "C:", "\\QM\\", "", ""},
      {"C:/QM", "C:", "/", "QM", ""},
      {" C:\\QM", "", " C:\\", "QM", ""},
      {"C:", "C:", "", "", ""},
      {"A:\\DISK1\\SUB.D\\FILE", "A:", "\\DISK1\\SUB.D\\", "FILE", ""},
      {"A:\\ARCHIVE.TAR.GZ", "A:", "\\", "ARCHIVE.", ".GZ"},
      {".PROFILE", "", "", "", ".PRO"},
      {"", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    const PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

// A 142-character directory is kept only up to its first 129 characters, while the name after it
// is still found.
TEST(SplitPath, DirectoryIsCutTo129Characters) {
  const std::string directory = "\\" + std::string(140, 'D') + "\\";
  const PathParts parts = split_path("C:" + directory + "NAME.TXT");
  EXPECT_EQ(parts.directory, directory.substr(0, 129));
  EXPECT_EQ(parts.name, "NAME");
}

struct MergeCase {
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
  const char* path;
};

// A backslash is added only when the directory does not already end in a separator, a bare "C"
// gets its colon, and "LST" gets its dot.
TEST(MergePath, Table) {
  const MergeCase cases[] = {
      {"", "A:\\", "README.TXT", "", "A:\\README.TXT"},
      {"", "C:\\QM", "README.TXT", "", "C:\\QM\\README.TXT"},
      {"", "A:\\", "INSTALL", "LST", "A:\\INSTALL.LST"},
      {"", "A:\\", "INSTALL", ".LST", "A:\\INSTALL.LST"},
      {"C:", "\\QM\\", "", "", "C:\\QM\\"},
      {"C", "/QM", "X", "", "C:/QM\\X"},
      {"c:", "/", "QM", "", "c:/QM"},
      {"", "", "NAME", "", "NAME"},
      {"", "", "", "", ""},
      {"", "A:\\DISK1", "NAME.EXT", "", "A:\\DISK1\\NAME.EXT"},
      {"", "A:\\DISK1\\", "NAME.EXT", "", "A:\\DISK1\\NAME.EXT"},
  };
  for (const MergeCase& c : cases) {
    EXPECT_EQ(merge_path(c.drive, c.directory, c.name, c.extension), c.path)
        << c.drive << "|" << c.directory << "|" << c.name << "|" << c.extension;
  }
}

}  // namespace
