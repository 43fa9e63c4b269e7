#include "drives/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drives/folder_names.h"
#include "tests/harness.h"
#include "tests/images.h"

namespace {

class DrivesTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.write("a/Readme.txt", "readme");
    sandbox_.folder("c/QM");
    sandbox_.folder("c/Games/Sub");
    sandbox_.write("c/Case/FILE", "upper");
    sandbox_.write("c/Case/file", "lower");
    sandbox_.write("d1/ONE.TXT", "1");
    sandbox_.write("d2/TWO.TXT", "2");
    layer_.map_drive('A', {sandbox_.path("a")});
    layer_.map_drive('C', {sandbox_.path("c")});
    layer_.map_drive('D', {sandbox_.path("d1"), sandbox_.path("d2")});
    ASSERT_TRUE(layer_.set_current_drive('C'));
    ResolvedPath games;
    ASSERT_TRUE(layer_.resolve("C:\\GAMES", &games));
    layer_.set_current_directory(games);
  }

  Sandbox sandbox_;
  DriveLayer layer_;
};

struct ResolveCase {
  const char* dos_path;
  const char* host;  // inside the sandbox
  const char* dos;
};

using Resolver = bool (DriveLayer::*)(const std::string&, ResolvedPath*) const;

// Checks that `dos_path` resolves through the folder names `kept` as it does
// without them: with nothing changed on the disk, what they keep of a
// folder is what is there.
void expect_same_through(const DriveLayer& layer, FolderNames* kept, const std::string& dos_path) {
  ResolvedPath plain;
  ResolvedPath through_kept;
  const bool resolved = layer.resolve(dos_path, &plain);
  EXPECT_EQ(layer.resolve(dos_path, &through_kept, kept), resolved) << dos_path;
  EXPECT_EQ(through_kept.host, plain.host) << dos_path;
  EXPECT_EQ(through_kept.names, plain.names) << dos_path;
}

// Resolves each case's path with `resolver` and checks where it leads, and
// that resolve() takes it through folder names kept across the cases, as
// an extraction keeps them, as without them.
template <size_t N>
void expect_resolved(const DriveLayer& layer, const Sandbox& sandbox,
                     const ResolveCase (&cases)[N], Resolver resolver = &DriveLayer::resolve) {
  FolderNames kept;
  for (const ResolveCase& c : cases) {
    ResolvedPath resolved;
    ASSERT_TRUE((layer.*resolver)(c.dos_path, &resolved)) << c.dos_path;
    EXPECT_EQ(resolved.host, sandbox.path(c.host)) << c.dos_path;
    EXPECT_EQ(resolved.dos(), c.dos) << c.dos_path;
    expect_same_through(layer, &kept, c.dos_path);
  }
}

TEST_F(DrivesTest, ResolvesTable) {
  const ResolveCase cases[] = {
      {"A:\\README.TXT", "a/Readme.txt", "A:\\Readme.txt"},
      {"a:/readme.txt", "a/Readme.txt", "A:\\Readme.txt"},
      {"A:README.TXT", "a/Readme.txt", "A:\\Readme.txt"},
      {"C:\\", "c", "C:\\"},
      {"C:", "c/Games", "C:\\Games"},
      {"", "c/Games", "C:\\Games"},
      {"SUB", "c/Games/Sub", "C:\\Games\\Sub"},
      {"C:sub", "c/Games/Sub", "C:\\Games\\Sub"},
      {"..\\qm", "c/QM", "C:\\QM"},
      {"\\games\\.\\sub\\", "c/Games/Sub", "C:\\Games\\Sub"},
      {"C:\\..\\..\\QM", "c/QM", "C:\\QM"},
      {"C:\\QM\\..\\..\\..\\etc\\passwd", "c/etc/passwd", "C:\\etc\\passwd"},
      {"C:/QM/New File.Txt", "c/QM/New File.Txt", "C:\\QM\\New File.Txt"},
      {"C:\\NEW\\SUB\\X", "c/NEW/SUB/X", "C:\\NEW\\SUB\\X"},
      {"C:\\CASE\\file", "c/Case/file", "C:\\Case\\file"},
      {"C:\\CASE\\File", "c/Case/FILE", "C:\\Case\\FILE"},
      {"D:\\one.txt", "d1/ONE.TXT", "D:\\ONE.TXT"},
  };
  expect_resolved(layer_, sandbox_, cases);
}

// As DOS looks names up: a name that no entry has, in any letter case, is
// the name DOS makes of it; a host name that is no DOS name stays reachable
// as it is.
TEST_F(DrivesTest, NamesNothingHasAreLookedUpAsDosMakesThem) {
  sandbox_.folder("c/LONGERNA.DIR/Sub");
  sandbox_.write("c/LongFileName.txt", "long");
  sandbox_.write("c/LONGFILE.TXT", "short");
  const ResolveCase cases[] = {
      {"C:\\LONGERNAME.DIRX\\SUB", "c/LONGERNA.DIR/Sub", "C:\\LONGERNA.DIR\\Sub"},
      {"C:\\longername.dir\\sub", "c/LONGERNA.DIR/Sub", "C:\\LONGERNA.DIR\\Sub"},
      {"C:\\QM   ", "c/QM", "C:\\QM"},
      {"C:\\qm   .\\", "c/QM", "C:\\QM"},
      {"C:\\LongFileName.txt", "c/LongFileName.txt", "C:\\LongFileName.txt"},
      {"C:\\LONGFILENAME.TXT", "c/LongFileName.txt", "C:\\LongFileName.txt"},
      {"C:\\LONGFILENAME.TXTX", "c/LONGFILE.TXT", "C:\\LONGFILE.TXT"},
      {"C:\\NEWLONGNAME.TXT", "c/NEWLONGNAME.TXT", "C:\\NEWLONGNAME.TXT"},
      {"C:\\BAD|NAME", "c/BAD|NAME", "C:\\BAD|NAME"},
  };
  expect_resolved(layer_, sandbox_, cases);
}

// A name to be made is made as DOS makes it, or refused as DOS refuses it;
// an entry that is there keeps its name.
TEST_F(DrivesTest, NamesToBeMadeAreTheNamesDosMakes) {
  sandbox_.write("c/LongFileName.txt", "long");
  const ResolveCase made[] = {
      {"C:\\NEW   ", "c/NEW", "C:\\NEW"},
      {"C:\\NEWLONGNAME.DIRX", "c/NEWLONGN.DIR", "C:\\NEWLONGN.DIR"},
      {"C:\\QM\\new.", "c/QM/new", "C:\\QM\\new"},
      {"C:\\GAMES   \\SUBFOLDER1", "c/Games/SUBFOLDE", "C:\\Games\\SUBFOLDE"},
      {"C:\\qm", "c/QM", "C:\\QM"},
      {"C:\\LongFileName.txt", "c/LongFileName.txt", "C:\\LongFileName.txt"},
  };
  expect_resolved(layer_, sandbox_, made, &DriveLayer::resolve_to_make);
  for (const char* refused : {"C:\\BAD|NAME", "C:\\BAD\"NAME", "C:\\A.B.C", "C:\\GA\tMES",
                              "C:\\   ", "C:\\", "C:\\QM\\..", "E:\\NEW"}) {
    ResolvedPath resolved;
    resolved.host = "untouched";
    EXPECT_FALSE(layer_.resolve_to_make(refused, &resolved)) << refused;
    EXPECT_EQ(resolved.host, "untouched") << refused;
  }
}

// On an image the names are matched against the image's own folders, by
// the same rules: without regard to letter case, then as DOS makes the
// name; after a missing name the rest stays as given, and a file is no
// folder. Paths on an image have no host path and are read-only.
TEST_F(DrivesTest, ImagesResolveAgainstTheirFolders) {
  std::string error;
  const std::string image = sandbox_.path("i.img");
  ASSERT_TRUE(make_fat_image(sandbox_, image, {"-f", "720"}, "",
                             {{"README.TXT", "read me"}, {"LONGERNA.DIR/SUB/DEEP.TXT", "deep"}},
                             &error))
      << error;
  layer_.map_drive('I', {image});
  ASSERT_TRUE(layer_.insert_disks());
  const struct {
    const char* dos_path;
    const char* dos;
    int kind;  // S_IFREG, S_IFDIR, or 0 when nothing is there
  } cases[] = {
      {"I:\\readme.txt", "I:\\README.TXT", S_IFREG},
      {"i:/longername.dirx/sub/deep.txt", "I:\\LONGERNA.DIR\\SUB\\DEEP.TXT", S_IFREG},
      {"I:\\LONGERNA.DIR\\SUB\\..\\..\\..\\Readme.Txt", "I:\\README.TXT", S_IFREG},
      {"I:\\longerna.dir\\.\\sub\\", "I:\\LONGERNA.DIR\\SUB", S_IFDIR},
      {"I:", "I:\\", S_IFDIR},
      {"I:\\README.TXT\\X", "I:\\README.TXT\\X", 0},
      {"I:\\new\\readme.txt", "I:\\new\\readme.txt", 0},
      {"I:\\LONGERNAME.TXT", "I:\\LONGERNAME.TXT", 0},
  };
  for (const auto& c : cases) {
    ResolvedPath resolved;
    ASSERT_TRUE(layer_.resolve(c.dos_path, &resolved)) << c.dos_path;
    EXPECT_EQ(resolved.dos(), c.dos) << c.dos_path;
    EXPECT_TRUE(resolved.read_only) << c.dos_path;
    EXPECT_EQ(resolved.host, "") << c.dos_path;
    struct stat info;
    EXPECT_EQ(resolved.stat(&info) ? static_cast<int>(info.st_mode & S_IFMT) : 0, c.kind)
        << c.dos_path;
  }
  ResolvedPath made;
  ASSERT_TRUE(layer_.resolve_to_make("I:\\LONGERNA.DIR\\NEWLONGNAME.DIRX", &made));
  EXPECT_EQ(made.dos(), "I:\\LONGERNA.DIR\\NEWLONGN.DIR");
  ASSERT_TRUE(layer_.resolve_to_make("I:\\readme.txt", &made));
  EXPECT_EQ(made.dos(), "I:\\README.TXT");
}

TEST_F(DrivesTest, RefusesUnmappedDrivesAndNulBytes) {
  ResolvedPath resolved;
  EXPECT_FALSE(layer_.resolve("E:\\X", &resolved));
  EXPECT_FALSE(layer_.resolve("B:", &resolved));
  EXPECT_FALSE(layer_.resolve(std::string("C:\\A\0B", 6), &resolved));
  EXPECT_FALSE(layer_.set_current_drive('E'));
  EXPECT_EQ(layer_.current_drive(), 'C');
}

TEST_F(DrivesTest, DiskChangesTurnEveryChangerDriveCyclically) {
  ResolvedPath resolved;
  ASSERT_TRUE(layer_.resolve("D:\\TWO.TXT", &resolved));
  EXPECT_EQ(resolved.host, sandbox_.path("d1/TWO.TXT"));
  layer_.change_disks();
  ASSERT_TRUE(layer_.resolve("D:\\two.txt", &resolved));
  EXPECT_EQ(resolved.host, sandbox_.path("d2/TWO.TXT"));
  EXPECT_EQ(layer_.root('A'), sandbox_.path("a"));  // a single disk stays
  layer_.change_disks();
  EXPECT_EQ(layer_.root('D'), sandbox_.path("d1"));
}

TEST_F(DrivesTest, HostPathsBecomeDosPathsOfTheDeepestDrive) {
  layer_.map_drive('G', {sandbox_.path("c/Games")});
  std::string dos;
  ASSERT_TRUE(layer_.to_dos_path(sandbox_.path("c/QM/INSTALL"), &dos));
  EXPECT_EQ(dos, "C:\\QM\\INSTALL");
  ASSERT_TRUE(layer_.to_dos_path(sandbox_.path("c/Games/Sub"), &dos));
  EXPECT_EQ(dos, "G:\\Sub");
  ASSERT_TRUE(layer_.to_dos_path(sandbox_.path("a"), &dos));
  EXPECT_EQ(dos, "A:\\");
  EXPECT_FALSE(layer_.to_dos_path(sandbox_.path("ab/X"), &dos));
  EXPECT_FALSE(layer_.to_dos_path("/nowhere/X", &dos));
}

TEST_F(DrivesTest, StateSurvivesTheEnvironmentOfAChild) {
  layer_.change_disks();
  ResolvedPath root_of_a;
  ASSERT_TRUE(layer_.resolve("A:\\", &root_of_a));
  layer_.set_current_directory(root_of_a);
  for (const std::string& entry : layer_.state_environment()) {
    const size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  DriveLayer child;
  ASSERT_TRUE(child.map_drives_from_environment());
  ASSERT_TRUE(child.load_state_environment());
  for (const std::string& entry : layer_.state_environment()) {
    unsetenv(entry.substr(0, entry.find('=')).c_str());
  }
  EXPECT_EQ(child.current_drive(), 'C');
  EXPECT_EQ(child.current_directory().dos(), "C:\\Games");
  EXPECT_EQ(child.root('D'), sandbox_.path("d2"));
  ASSERT_TRUE(child.set_current_drive('A'));
  EXPECT_EQ(child.current_directory().dos(), "A:\\");
}

// Drive C: holds host symbolic links that stay in its folder and links that
// leave it for the folder beside it.
class DriveConfinementTest : public DrivesTest {
 protected:
  void SetUp() override {
    DrivesTest::SetUp();
    sandbox_.write("outside/SECRET", "secret");
    link("../outside/SECRET", "c/SECRET.TXT");
    link(sandbox_.path("outside"), "c/ABSOUT");
    link("../outside", "c/QM/OUT");
    link(".", "c/a");
    link("a/..", "c/b");
    link("../../outside", "c/Games/UPUP");
    link("../outside/NEW.TXT", "c/DANGLE.TXT");
    link("../outside/NEWDIR", "c/DANGLEDIR");
    link("Games/NEW", "c/DANGLEIN");
    link("LOOP", "c/LOOP");
    link("Games", "c/DOCS");
    link("..", "c/Games/UP");
    link(layer_.root('C') + "/Games/Sub", "c/ABSIN");
    link("Readme.txt", "a/INSIDE.TXT");
  }

  void link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(symlink(target.c_str(), sandbox_.path(relative).c_str()), 0) << relative;
  }
};

// A dangling link is refused wherever it points: creating through it writes
// at its target, which nothing has checked.
TEST_F(DriveConfinementTest, PathsThatLeaveTheDriveThroughLinksAreRefused) {
  const char* const leaving[] = {
      "C:\\SECRET.TXT",       "C:\\secret.txt",        "C:\\ABSOUT",
      "C:\\ABSOUT\\SECRET",   "C:\\ABSOUT\\NEW.TXT",   "C:\\QM\\OUT\\SECRET",
      "C:\\QM\\OUT\\NEW.TXT", "C:\\b",                 "C:\\b\\outside\\SECRET",
      "C:\\a\\b\\X",          "C:\\a\\a\\SECRET.TXT",  "C:\\GAMES\\UPUP\\NEW.TXT",
      "C:\\DOCS\\UPUP",       "C:\\GAMES\\UP\\b",      "C:\\DANGLE.TXT",
      "C:\\DANGLEDIR\\X.TXT", "C:\\DANGLEIN",          "C:\\LOOP",
      "C:\\LOOP\\X",          "UPUP",                  "UP\\ABSOUT\\X",
      // Reached as DOS makes their names.
      "C:\\SECRET.TXTX",      "C:\\ABSOUT   \\SECRET",  "C:\\DANGLE.TXT   ",
      "C:\\DANGLEIN   \\X.TXT",
  };
  FolderNames kept;
  for (const char* path : leaving) {
    ResolvedPath resolved;
    resolved.host = "untouched";
    EXPECT_FALSE(layer_.resolve(path, &resolved)) << path << " gave " << resolved.host;
    expect_same_through(layer_, &kept, path);
    EXPECT_FALSE(layer_.resolve_to_make(path, &resolved)) << path << " gave " << resolved.host;
    EXPECT_EQ(resolved.host, "untouched") << path;
  }
}

TEST_F(DriveConfinementTest, LinksThatStayInsideStillWork) {
  const ResolveCase cases[] = {
      {"C:\\DOCS\\SUB", "c/DOCS/Sub", "C:\\DOCS\\Sub"},
      {"C:\\DOCS\\NEW.TXT", "c/DOCS/NEW.TXT", "C:\\DOCS\\NEW.TXT"},
      {"C:\\ABSIN\\NEW.TXT", "c/ABSIN/NEW.TXT", "C:\\ABSIN\\NEW.TXT"},
      {"C:\\a\\a\\QM\\X", "c/a/a/QM/X", "C:\\a\\a\\QM\\X"},
      {"UP\\QM", "c/Games/UP/QM", "C:\\Games\\UP\\QM"},
      {"C:\\QM\\OUT\\..\\X", "c/QM/X", "C:\\QM\\X"},
      {"A:\\INSIDE.TXT", "a/INSIDE.TXT", "A:\\INSIDE.TXT"},
  };
  expect_resolved(layer_, sandbox_, cases);
}

TEST_F(DriveConfinementTest, ADriveReachedThroughALinkKeepsItsRules) {
  link(sandbox_.path("c"), "c-link");
  layer_.map_drive('L', {sandbox_.path("c-link")});
  ResolvedPath resolved;
  ASSERT_TRUE(layer_.resolve("L:\\DOCS\\SUB", &resolved));
  EXPECT_EQ(resolved.host, layer_.root('C') + "/DOCS/Sub");
  EXPECT_FALSE(layer_.resolve("L:\\SECRET.TXT", &resolved));
  EXPECT_FALSE(layer_.resolve("L:\\b\\X", &resolved));
  // A drive in a folder of another: the outer drive's folder is outside.
  layer_.map_drive('G', {sandbox_.path("c/Games")});
  ASSERT_TRUE(layer_.resolve("G:\\SUB", &resolved));
  EXPECT_FALSE(layer_.resolve("G:\\UP", &resolved));
  EXPECT_FALSE(layer_.resolve("G:\\UP\\QM", &resolved));
  // The place reached counts: out through one link and back in below G:.
  ASSERT_TRUE(layer_.resolve("G:\\UP\\GAMES\\SUB", &resolved));
  EXPECT_EQ(resolved.host, layer_.root('G') + "/UP/Games/Sub");
}

TEST_F(DriveConfinementTest, ACurrentDirectoryThatLeavesFallsBackToTheRoot) {
  ASSERT_EQ(rename(sandbox_.path("c/Games").c_str(), sandbox_.path("c/Moved").c_str()), 0);
  link("../outside", "c/Games");
  EXPECT_EQ(layer_.current_directory().dos(), "C:\\");
  EXPECT_EQ(layer_.current_directory().host, layer_.root('C'));
}

}  // namespace
