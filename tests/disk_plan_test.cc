// The plan of a disk set, without a file: where each item goes, the bound
// on the disks used, and the limits of the list file.
#include "maker/disk_plan.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A 1.44 MB disk's room, with an installer and a stub of their sizes.
SetRoom floppy_room() {
  SetRoom room;
  room.disk_bytes = 2847 * 512;
  room.cluster_bytes = 512;
  room.installer = 35000;
  room.list = 400;
  room.archive_fixed = 16500;
  return room;
}

ProductItem item(const std::string& name, uint64_t packed) {
  ProductItem made;
  made.host_path = "product/" + name;
  made.name = name;
  made.size = packed;
  made.packed = packed;
  return made;
}

uint64_t clusters(uint64_t bytes) { return (bytes + 511) / 512 * 512; }

// Products of many items of random sizes up to a fifth of a disk: the
// disks used are at most what their bytes fill, plus one; each disk's files
// fit it, and every item is placed once.
TEST(DiskPlanTest, DisksUsedStayWithinTheBytesOverTheRoomPlusOne) {
  const SetRoom room = floppy_room();
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 generator(seed);
    std::vector<ProductItem> items = {item("MAIN.EXE", 20000)};
    for (int i = 0; i < 60; ++i) {
      items.push_back(item("F" + std::to_string(i), generator() % (room.disk_bytes / 5)));
    }
    std::vector<PlannedDisk> disks;
    std::string error;
    ASSERT_TRUE(plan_disks(items, 0, room, &disks, &error)) << error;
    uint64_t shipped = clusters(room.installer) + clusters(room.list);
    std::vector<int> placed(items.size(), 0);
    for (size_t d = 0; d < disks.size(); ++d) {
      uint64_t on_disk = d == 0 ? clusters(room.installer) + clusters(room.list) : 0;
      if (disks[d].main_program) {
        on_disk += clusters(items[0].size);
        ++placed[0];
      }
      uint64_t members = 0;
      for (const size_t i : disks[d].members) {
        members += items[i].packed;
        ++placed[i];
      }
      if (!disks[d].members.empty()) {
        EXPECT_EQ(disks[d].archive_bytes, room.archive_fixed + members);
        on_disk += clusters(disks[d].archive_bytes);
      }
      EXPECT_LE(on_disk, room.disk_bytes) << "disk " << d + 1;
      shipped += on_disk - (d == 0 ? clusters(room.installer) + clusters(room.list) : 0);
    }
    EXPECT_EQ(placed, std::vector<int>(items.size(), 1));
    EXPECT_LE(static_cast<double>(disks.size()), static_cast<double>(shipped) / room.disk_bytes + 1);
  }
}

// The main program goes on the first disk with room for it, copied, and
// the archives fill the room around it; the list names each disk's entries
// in disk order.
TEST(DiskPlanTest, TheListNamesTheEntriesInDiskOrder) {
  const SetRoom room = floppy_room();
  const uint64_t beside_installer = room.disk_bytes - clusters(room.installer) - clusters(room.list);
  const std::vector<ProductItem> items = {item("A.DAT", 3000), item("QM.EXE", beside_installer + 1),
                                          item("B.DAT", 200000), item("C.DAT", beside_installer - 100000)};
  std::vector<PlannedDisk> disks;
  std::string error;
  ASSERT_TRUE(plan_disks(items, 1, room, &disks, &error)) << error;
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_FALSE(disks[0].main_program);
  EXPECT_EQ(disks[0].members, (std::vector<size_t>{0, 3}));
  EXPECT_TRUE(disks[1].main_program);
  EXPECT_TRUE(disks[1].members.empty());
  EXPECT_FALSE(disks[2].main_program);
  EXPECT_EQ(disks[2].members, std::vector<size_t>{2});
  SetHead head;
  ASSERT_TRUE(read_set_head("Quelmara", "c:\\qm", &head, &error)) << error;
  EXPECT_EQ(make_list_file(head, disks), "Quelmara\r\nC:\\QM\r\n*DATA1.EXE\r\n+QM.EXE\r\n*DATA3.EXE\r\n");
  // An archive is never named as the main program.
  EXPECT_EQ(archive_name(1, "DATA2.EXE"), "PART2.EXE");
}

// 14 archives and the main program make 15 entries; one more is refused.
TEST(DiskPlanTest, FifteenEntriesAtMost) {
  const SetRoom room = floppy_room();
  const uint64_t per_disk = room.disk_bytes - room.archive_fixed - 10000;
  for (const int archives : {14, 15}) {
    std::vector<ProductItem> items = {item("QM.EXE", 10)};
    // Disk 1 takes a smaller one beside the installer and the list.
    items.push_back(item("FIRST.DAT", per_disk - 40000));
    for (int i = 1; i < archives; ++i) items.push_back(item("F" + std::to_string(i), per_disk));
    std::vector<PlannedDisk> disks;
    std::string error;
    EXPECT_EQ(plan_disks(items, 0, room, &disks, &error), archives == 14) << archives;
    if (archives == 15) {
      EXPECT_EQ(error, "the product needs 16 entries in the list file (15 disks), more than 15: "
                       "choose a larger format");
    }
  }
}

TEST(DiskPlanTest, TheTitleAndDestinationAreTheListFilesToTake) {
  const struct {
    std::string title;
    std::string destination;
    std::string main_program;  // empty when refused
  } cases[] = {
      {std::string(38, 'T'), "C:\\QM", "QM.EXE"},
      {"", "d:\\msdos", "MSDOS.EXE"},
      {"Q", "Z:\\ABCDEFGH", "ABCDEFGH.EXE"},
      {std::string(39, 'T'), "C:\\QM", ""},
      {"caf\xc3\xa9", "C:\\QM", ""},
      {"Q", "C:\\", ""},
      {"Q", "C:QM", ""},
      {"Q", "1:\\QM", ""},
      {"Q", "C:\\ABCDEFGHI", ""},
      {"Q", "C:\\QM\\SUB", ""},
      {"Q", "C:\\QM.DIR", ""},
      {"Q", "C:\\CON", ""},
      {"Q", "C:\\install", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + c.destination);
    SetHead head;
    std::string error;
    EXPECT_EQ(read_set_head(c.title, c.destination, &head, &error), !c.main_program.empty()) << error;
    if (!c.main_program.empty()) {
      EXPECT_EQ(head.main_program, c.main_program);
    }
  }
}

}  // namespace
