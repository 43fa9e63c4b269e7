/*
 * Tests the host-side file helpers against drive C mapped to a sandbox folder and made current:
 * replacing a file whatever its letter case and without a moment where neither name exists,
 * comparing two DOS paths by the folder they reach, taking the size of files only, and making
 * folders under the name DOS would shorten the typed one to.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "drives/drives.h"
#include "system/system.h"
#include "tests/harness.h"

namespace {

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    drive_layer().map_drive('C', {sandbox_.folder("c")});
    drive_layer().set_current_drive('C');
  }
  // Every file and folder below `relative`, by its path there.
  std::set<std::string> entries(const std::string& relative) const {
    std::set<std::string> found;
    const std::string base = sandbox_.path(relative);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
      found.insert(std::filesystem::relative(entry.path(), base).string());
    }
    return found;
  }

  Sandbox sandbox_;
};

// The two names are found in any letter case, and the file left bears the second argument's
// spelling with the first file's content.
TEST_F(FilesTest, ReplaceFileReplacesWhateverTheLetterCase) {
  sandbox_.write("c/QM.EXE", "new");
  sandbox_.write("c/MSDOS.EXE", "old");
  EXPECT_TRUE(replace_file("QM.exe", "msdos.exe"));
  EXPECT_EQ(sandbox_.tree("c"), (std::map<std::string, std::string>{{"msdos.exe", "new"}}));

  // A missing old file or a folder in its place changes nothing.
  EXPECT_FALSE(replace_file("QM.exe", "msdos.exe"));
  sandbox_.folder("c/DIR.EXE");
  EXPECT_FALSE(replace_file("DIR.EXE", "msdos.exe"));
  EXPECT_EQ(sandbox_.read("c/msdos.exe"), "new");
  // Both names reach the same file, so it succeeds and nothing changes.
  EXPECT_TRUE(replace_file("msdos.exe", "MSDOS.EXE"));
  EXPECT_EQ(sandbox_.read("c/msdos.exe"), "new");
}

// Another installer, or the user, looking at the folder while the program is
// renamed must always find one of the two names: never neither.
TEST_F(FilesTest, ReplaceFileLeavesNoMomentWithoutTheFile) {
  sandbox_.write("c/msdos.exe", "old");
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  const std::string target = sandbox_.path("c/msdos.exe");
  // Any failed stat while the renames run counts a moment with no file; 3000 renames make such a
  // gap likely to be seen.
  std::thread watcher([&] {
    struct stat info;
    while (!done) {
      if (stat(target.c_str(), &info) != 0) ++missing;
    }
  });
  for (int i = 0; i < 3000; ++i) {
    sandbox_.write("c/QM.EXE", std::to_string(i));
    ASSERT_TRUE(replace_file("QM.EXE", "msdos.exe"));
  }
  done = true;
  watcher.join();
  EXPECT_EQ(missing, 0);
  // The last write was 2999, so the final rename won.
  EXPECT_EQ(sandbox_.read("c/msdos.exe"), "2999");
}

TEST_F(FilesTest, SameDirectoryComparesPlaces) {
  sandbox_.folder("c/DISK1/SUB");
  drive_layer().map_drive('E', {sandbox_.path("c")});
  // Trailing backslash, letter case, "." and ".." and a second drive on the same host folder all
  // compare equal; a folder that does not exist is not equal even to itself, nor is a path on an
  // unmapped drive.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\DISK1\\", "C:\\DISK1", true},      {"C:\\DISK1\\", "c:\\disk1\\.", true},
      {"C:\\DISK1", "C:\\DISK1\\SUB\\..", true}, {"C:\\DISK1", "E:\\DISK1", true},
      {"C:\\", "C:\\.", true},                  {"C:\\DISK1", "C:\\DISK1\\SUB", false},
      {"C:\\DISK1", "C:\\NEW", false},          {"C:\\NEW", "C:\\NEW", false},
      {"C:\\DISK1", "X:\\DISK1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_directory(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(FilesTest, FileSizeOfFilesOnly) {
  sandbox_.write("c/FOUR.TXT", "four");
  sandbox_.folder("c/DIR");
  long long size = -1;
  // The lower-case name finds FOUR.TXT; a folder or a missing file gives false.
  EXPECT_TRUE(file_size("C:\\four.txt", &size));
  EXPECT_EQ(size, 4);
  EXPECT_FALSE(file_size("C:\\DIR", &size));
  EXPECT_FALSE(file_size("C:\\NONE.TXT", &size));
}

// A folder gets the name DOS makes of the typed one, and is found again by
// the name typed, as on DOS; a name DOS refuses makes nothing.
TEST_F(FilesTest, MakeDirectoryMakesTheNameDosMakes) {
  // Trailing blanks are dropped, the name cut to 8 characters and the extension to 3, and a
  // lower-case name keeps its case while the drive letter shows upper case.
  const struct {
    const char* typed;
    const char* folder;  // the host folder made, inside c/
    const char* current;
  } cases[] = {
      {"C:\\GAMES   ", "GAMES", "C:\\GAMES"},
      {"C:\\LONGERNAME.DIRX", "LONGERNA.DIR", "C:\\LONGERNA.DIR"},
      {"C:\\LONGERNAME.DIRX\\SUBFOLDER.ABCD", "LONGERNA.DIR/SUBFOLDE.ABC",
       "C:\\LONGERNA.DIR\\SUBFOLDE.ABC"},
      {"c:\\quel  .\\", "quel", "C:\\quel"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(make_directory(c.typed)) << c.typed;
    EXPECT_TRUE(std::filesystem::is_directory(sandbox_.path("c/" + std::string(c.folder))))
        << c.typed;
    // The folder already exists, so a second make fails.
    EXPECT_FALSE(make_directory(c.typed)) << c.typed << " is there";
    EXPECT_TRUE(change_directory(c.typed)) << c.typed;
    EXPECT_EQ(current_directory(), c.current) << c.typed;
  }
  const std::set<std::string> before = entries("c");
  for (const char* refused : {"C:\\BAD|NAME", "C:\\BAD\"NAME", "C:\\GA\tMES", "C:\\A.B.C",
                              "C:\\Q*", "C:\\Q?", "C:\\A+B", "C:\\A,B", "C:\\A;B", "C:\\A=B",
                              "C:\\A<B", "C:\\A>B", "C:\\A[B]", "C:\\   "}) {
    EXPECT_FALSE(make_directory(refused)) << refused;
    EXPECT_FALSE(change_directory(refused)) << refused;
  }
  // No refused name made anything, and the current folder is still the last one changed to.
  EXPECT_EQ(entries("c"), before);
  EXPECT_EQ(current_directory(), "C:\\quel");
}

}  // namespace
