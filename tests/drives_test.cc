#include "system/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/harness.h"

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
  for (const ResolveCase& c : cases) {
    ResolvedPath resolved;
    ASSERT_TRUE(layer_.resolve(c.dos_path, &resolved)) << c.dos_path;
    EXPECT_EQ(resolved.host, sandbox_.path(c.host)) << c.dos_path;
    EXPECT_EQ(resolved.dos(), c.dos) << c.dos_path;
  }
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

}  // namespace
