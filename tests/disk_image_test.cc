// Disk images read in place by the drive layer: every floppy format, old
// disks without a BPB, hard disks, CD images, the hand-over to children,
// and the write protection.
#include "drives/disk_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "drives/drives.h"
#include "drives/fat_image.h"
#include "drives/image_disk.h"
#include "drives/tree_record.h"
#include "command/platform.h"
#include "system/system.h"
#include "tests/harness.h"
#include "tests/images.h"

namespace {

namespace fs = std::filesystem;

// Bytes that differ from cluster to cluster, so that a cluster read twice
// or out of order shows.
std::string pattern(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('A' + (i * 7 + i / 512) % 26);
  return text;
}

const DiskFiles kFiles = {
    {"README.TXT", "read me\r\n"}, {"SUB/DEEP/DATA.BIN", pattern(5000)}, {"SUB/EMPTY.TXT", ""}};

// The names from the root to `path` ("SUB/X.TXT").
std::vector<std::string> names_of(const std::string& path) {
  std::vector<std::string> names;
  std::stringstream parts(path);
  for (std::string name; std::getline(parts, name, '/');) names.push_back(name);
  return names;
}

// The bytes of the file `path` on `disk`, read through the disk.
std::string content_of(const Disk& disk, const std::string& path) {
  const std::unique_ptr<ByteSource> file = disk.open(names_of(path), "");
  if (file == nullptr) return "(cannot open)";
  std::string bytes(file->size(), '\0');
  return file->read(0, &bytes[0], bytes.size()) ? bytes : "(cannot read)";
}

// What an image disk holds: files with their contents, folders as "PATH/".
void add_tree(const ImageDisk& disk, const ImageEntry& folder, const std::string& path,
              DiskFiles* tree) {
  for (const auto& entry : folder.children) {
    const std::string child = path + entry->name;
    if (entry->folder) {
      (*tree)[child + "/"] = "";
      add_tree(disk, *entry, child + "/", tree);
    } else {
      (*tree)[child] = content_of(disk, child);
    }
  }
}
DiskFiles tree_of(const ImageDisk& disk) {
  DiskFiles tree;
  add_tree(disk, disk.root(), "", &tree);
  return tree;
}

// Reads the image `image` as a drive reads it.
std::shared_ptr<ImageDisk> read_image(const std::string& image) {
  std::string error;
  std::shared_ptr<ImageDisk> disk = ImageDisk::open(image, "", "", &error);
  EXPECT_NE(disk, nullptr) << error;
  return disk;
}

// The tree a disk with `files` gives.
DiskFiles tree_with_folders(const DiskFiles& files) {
  DiskFiles tree = files;
  for (const auto& [path, content] : files) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      tree[path.substr(0, slash + 1)] = "";
    }
  }
  return tree;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DiskImageTest : public testing::Test {
 protected:
  std::string fat(const std::string& name, const std::vector<std::string>& format,
                  const std::string& label, const DiskFiles& files) {
    std::string error;
    const std::string image = sandbox_.path(name);
    EXPECT_TRUE(make_fat_image(sandbox_, image, format, label, files, &error)) << error;
    return image;
  }

  Sandbox sandbox_;
};

struct FormatCase {
  const char* what;
  std::vector<std::string> format;
  uint64_t bytes;
};

const FormatCase kFormats[] = {
    {"160K", {"-f", "160"}, 160 << 10},
    {"180K", {"-f", "180"}, 180 << 10},
    {"320K", {"-f", "320"}, 320 << 10},
    {"360K", {"-f", "360"}, 360 << 10},
    {"720K", {"-f", "720"}, 720 << 10},
    {"1.2M", {"-f", "1200"}, 1200 << 10},
    {"1.44M", {"-f", "1440"}, 1440 << 10},
    {"1.68M DMF", {"-t", "80", "-h", "2", "-s", "21", "-c", "4", "-r", "1"}, 1680 << 10},
    {"2.88M", {"-f", "2880"}, 2880 << 10},
};

enum class Patch { kNone, kNoSignature, kNoBpb };

TEST_F(DiskImageTest, ReadsEveryFloppyFormatWithOrWithoutItsBpb) {
  for (const FormatCase& c : kFormats) {
    for (const Patch patch : {Patch::kNone, Patch::kNoSignature, Patch::kNoBpb}) {
      SCOPED_TRACE(std::string(c.what) + (patch == Patch::kNoSignature ? ", without 0x55AA"
                                          : patch == Patch::kNoBpb     ? ", media byte only"
                                                                       : ""));
      const std::string image = fat("disk.img", c.format, "FLOPPY", kFiles);
      std::string bytes = read_file(image);
      ASSERT_EQ(bytes.size(), c.bytes);
      if (patch != Patch::kNone) bytes[510] = bytes[511] = '\0';
      // An old disk: no BPB and no extended boot record, the geometry told by
      // the media byte at the start of the FAT (and the size).
      if (patch == Patch::kNoBpb) std::fill(bytes.begin() + 3, bytes.begin() + 62, '\0');
      write_file(image, bytes);

      EXPECT_EQ(find_disk_kind(image), DiskKind::kFatImage);
      const auto disk = read_image(image);
      ASSERT_NE(disk, nullptr);
      EXPECT_EQ(tree_of(*disk), tree_with_folders(kFiles));
      EXPECT_EQ(disk->label(), "FLOPPY");
      // As a child reads it, each chain read when its file is.
      std::string error;
      const auto in_child = ImageDisk::open(image, disk->identity(), "", &error);
      ASSERT_NE(in_child, nullptr) << error;
      EXPECT_EQ(tree_of(*in_child), tree_with_folders(kFiles));
    }
  }
}

TEST_F(DiskImageTest, FilesAreReadOnlyAndOnlyHostProgramsRun) {
  const std::string program = read_file("/proc/self/exe").substr(0, 4096);
  const std::string image = fat("disk.img", {"-f", "720"}, "",
                                {{"README.TXT", "text"}, {"TOOL.EXE", program},
                                 {"DOS.EXE", "MZ a DOS program"}, {"SUB/X.TXT", "x"}});
  const auto disk = read_image(image);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->label(), "");  // mformat's "NO NAME" is no label
  const auto mode = [&](const std::string& path) {
    struct stat info;
    EXPECT_TRUE(disk->stat(names_of(path), "", &info)) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(""), 0555u);
  EXPECT_EQ(mode("SUB"), 0555u);
  EXPECT_EQ(mode("README.TXT"), 0444u);
  EXPECT_EQ(mode("DOS.EXE"), 0444u);
  EXPECT_EQ(mode("TOOL.EXE"), 0555u);
  EXPECT_EQ(content_of(*disk, "TOOL.EXE"), program);
  // A folder and what is not there cannot be opened.
  EXPECT_EQ(disk->open(names_of("SUB"), ""), nullptr);
  EXPECT_EQ(disk->open(names_of("NONE.TXT"), ""), nullptr);
  EXPECT_EQ(disk->open(names_of("README.TXT/X"), ""), nullptr);
}

// A partition table (with its signature), a first partition of another
// kind, then a FAT16 partition.
TEST_F(DiskImageTest, ReadsTheFirstFatPartitionOfAHardDisk) {
  const std::string volume =
      read_file(fat("volume.img", {"-T", "32768", "-h", "4", "-s", "32", "-c", "1"}, "HARDDISK",
                    kFiles));
  ASSERT_EQ(volume.substr(54, 8), "FAT16   ");
  std::string disk(63 * 512, '\0');
  const auto partition = [&](int index, uint8_t type, uint32_t first, uint32_t count) {
    char* entry = &disk[0x1BE + 16 * index];
    entry[4] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) {
      entry[8 + i] = static_cast<char>(first >> (8 * i));
      entry[12 + i] = static_cast<char>(count >> (8 * i));
    }
  };
  partition(0, 0x83, 1, 62);
  partition(1, 0x06, 63, 32768);
  disk[510] = '\x55';
  disk[511] = '\xAA';
  const std::string image = sandbox_.path("hard.img");
  write_file(image, disk + volume);

  EXPECT_EQ(find_disk_kind(image), DiskKind::kFatImage);
  const auto hard_disk = read_image(image);
  ASSERT_NE(hard_disk, nullptr);
  EXPECT_EQ(tree_of(*hard_disk), tree_with_folders(kFiles));
  EXPECT_EQ(hard_disk->label(), "HARDDISK");

  // Without its signature the table is no table, and the disk no disk.
  disk[510] = '\0';
  write_file(image, disk + volume);
  EXPECT_EQ(find_disk_kind(image), DiskKind::kUnknown);
}

TEST_F(DiskImageTest, TellsTheKindFromTheContent) {
  sandbox_.write("notes.img", std::string(1474560, 'x'));
  sandbox_.write("empty.iso", "");
  const std::string floppy = fat("FLOPPY.ISO", {"-f", "360"}, "", {});
  EXPECT_EQ(find_disk_kind(sandbox_.path("notes.img")), DiskKind::kUnknown);
  EXPECT_EQ(find_disk_kind(sandbox_.path("empty.iso")), DiskKind::kUnknown);
  EXPECT_EQ(find_disk_kind(floppy), DiskKind::kFatImage);
  EXPECT_EQ(find_disk_kind(sandbox_.folder("folder")), DiskKind::kFolder);
  EXPECT_EQ(find_disk_kind(sandbox_.path("missing")), DiskKind::kFolder);
  EXPECT_EQ(find_disk_kind("/dev/null"), DiskKind::kUnknown);
}

TEST_F(DiskImageTest, ReadsCdImagesWithTheirPrimaryNames) {
  const std::string iso_path = sandbox_.path("cd.iso");
  std::string error;
  ASSERT_TRUE(make_iso_image(sandbox_, iso_path, "QMCD",
                             {{"README.TXT", "read me"},
                              {"SUB/DEEP.DAT", pattern(5000)},
                              {"Long Name.text", "long"}},
                             &error))
      << error;
  const std::string iso = read_file(iso_path);
  // The primary names, without their ";1": not the Joliet or Rock Ridge ones.
  const DiskFiles expected = {{"README.TXT", "read me"},
                              {"SUB/", ""},
                              {"SUB/DEEP.DAT", pattern(5000)},
                              {"LONG_NAM.TEX", "long"}};
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"ISO", iso}, {"bin, mode 1", raw_cd_sectors(iso, 1)},
               {"bin, mode 2 form 1", raw_cd_sectors(iso, 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = sandbox_.path("cd.bin");
    write_file(image, c.bytes);
    EXPECT_EQ(find_disk_kind(image), DiskKind::kCdImage);
    const auto disk = read_image(image);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(tree_of(*disk), expected);
    EXPECT_EQ(disk->label(), "QMCD");
  }
}

// A CD image whose folders lead back, whose files lie past its end or on
// each other's data, or that is no volume DOS can read, is refused whole,
// the damage named; two entries of one file's data are two names of it.
TEST_F(DiskImageTest, HostileCdImagesAreRefusedWhole) {
  const std::string iso_path = sandbox_.path("cd.iso");
  std::string error;
  ASSERT_TRUE(make_iso_image(sandbox_, iso_path, "CD",
                             {{"A.TXT", pattern(3000)}, {"B.TXT", pattern(3001)},
                              {"README.TXT", "read me"}, {"SUB/IN.TXT", "in"}},
                             &error))
      << error;
  const std::string made = read_file(iso_path);
  const size_t a = iso_entry(made, "A.TXT;1");
  const size_t b = iso_entry(made, "B.TXT;1");
  const size_t readme = iso_entry(made, "README.TXT;1");
  const size_t sub = iso_entry(made, "SUB");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(readme, std::string::npos);
  ASSERT_NE(sub, std::string::npos);
  const size_t root = 0x8000 + 156;  // the root's entry in the primary descriptor
  const auto copy = [&](std::string* iso, size_t to, size_t from, size_t offset) {
    std::copy_n(iso->begin() + from + offset, 8, iso->begin() + to + offset);
  };
  const struct {
    const char* what;
    std::function<void(std::string*)> patch;
    std::string error;
  } cases[] = {
      {"a folder that leads back to the root", [&](std::string* iso) { copy(iso, sub, root, 2); },
       "the folder \\SUB leads back into a folder already read"},
      {"a file past the end", [&](std::string* iso) { set_iso_number(iso, readme + 2, 1u << 20); },
       "\\README.TXT lies past the end of the image"},
      {"a size past the end",
       [&](std::string* iso) { set_iso_number(iso, readme + 10, static_cast<uint32_t>(iso->size())); },
       "\\README.TXT lies past the end of the image"},
      {"a file on another's data",
       [&](std::string* iso) { copy(iso, b, a, 2); },
       "its files hold more data than the image: \\B.TXT overlaps \\A.TXT"},
      {"an entry cut short", [&](std::string* iso) { (*iso)[readme + 32] = '\x7f'; },
       "the folder \\ holds an entry cut short"},
      {"a file in several extents", [&](std::string* iso) { (*iso)[readme + 25] |= '\x80'; },
       "\\README.TXT lies in several extents"},
      {"an interleaved file", [&](std::string* iso) { (*iso)[readme + 26] = 1; },
       "\\README.TXT is interleaved"},
      {"a name DOS cannot hold", [&](std::string* iso) { (*iso)[readme + 33] = '/'; },
       "the folder \\ holds a name DOS cannot hold"},
      {"two entries of one name", [&](std::string* iso) { (*iso)[b + 33] = 'A'; },
       "the folder \\ holds two entries named A.TXT"},
      {"no primary volume", [&](std::string* iso) { (*iso)[0x8000] = 2; }, "no ISO 9660 volume"},
      {"sectors of 512 bytes", [&](std::string* iso) { (*iso)[0x8000 + 129] = 2; },
       "its sectors are not of 2048 bytes"},
      {"a root past the end", [&](std::string* iso) { set_iso_number(iso, root + 2, 1u << 20); },
       "the folder \\ lies past the end of the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string hostile = made;
    c.patch(&hostile);
    write_file(iso_path, hostile);
    error.clear();
    EXPECT_EQ(ImageDisk::open(iso_path, "", "", &error), nullptr);
    EXPECT_EQ(error, c.error);
  }

  // The same data under two names: a second name of one file.
  std::string linked = made;
  copy(&linked, b, a, 2);
  copy(&linked, b, a, 10);
  write_file(iso_path, linked);
  const auto disk = read_image(iso_path);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(content_of(*disk, "B.TXT"), pattern(3000));
  EXPECT_EQ(content_of(*disk, "A.TXT"), pattern(3000));
}

// An image file's bytes, counting those read.
class CountedBytes : public FileBytes {
 public:
  using FileBytes::FileBytes;
  bool read(uint64_t offset, void* out, size_t count) const override {
    bytes_read += count;
    return FileBytes::read(offset, out, count);
  }
  mutable uint64_t bytes_read = 0;
};

// Keeps the folders of a disk, which holds no files.
class FolderList : public DiskVisitor {
 public:
  bool add_folder(const std::string& path) override {
    folders.push_back(path);
    return true;
  }
  bool begin_file(const std::string&) override { return false; }
  bool add_image_data(const ByteSource&, uint64_t, size_t) override { return false; }
  bool end_file(time_t) override { return false; }
  bool add_link(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> folders;
};

// DOS numbers a folder's entries in 16 bits: a chain of 32 clusters of 64 KiB
// holds 65,536 entries and is read; a longer one is damage, refused without
// reading more than 65,536 entries of it, also when it runs across the 2 GiB
// of the whole disk.
TEST_F(DiskImageTest, AFolderOfMoreThan65536EntriesIsDamage) {
  const struct {
    const char* what;
    uint32_t clusters;
    std::string error;
  } cases[] = {
      {"65,536 entries", 32, ""},
      {"67,584 entries", 33, "the folder \\BIG holds more than 65536 entries"},
      {"a chain across the whole disk", kBigFolderVolumeClusters,
       "the folder \\BIG holds more than 65536 entries"},
  };
  const std::string image = sandbox_.path("big.img");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_big_folder_image(image, c.clusters);
    const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const CountedBytes bytes(fd, fs::file_size(image));
    FolderList visitor;
    std::string label, error;
    EXPECT_EQ(read_fat_image(bytes, &visitor, &label, &error), c.error.empty());
    close(fd);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(visitor.folders, std::vector<std::string>{"BIG"});
    // The boot sector, the FAT and the root (162 sectors), then the folder's
    // first 32 clusters.
    EXPECT_LE(bytes.bytes_read, 162u * 512 + 32u * 65536);
  }
}

// Sets environment entries for the life of the object.
class Environment {
 public:
  explicit Environment(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const size_t equals = entry.find('=');
      names_.push_back(entry.substr(0, equals));
      setenv(names_.back().c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
  ~Environment() {
    for (const std::string& name : names_) unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
};

// A child reads the images' folders again, and only from the files its
// parent read: an image replaced or changed since reads as an empty disk.
TEST_F(DiskImageTest, ChildrenReadTheDisksTheirParentRead) {
  const std::string one = fat("one.img", {"-f", "720"}, "ONE", {{"ONE.TXT", "1"}});
  const std::string three = fat("three.img", {"-f", "1440"}, "THREE", {{"THREE.TXT", "3"}});
  sandbox_.write("two/TWO.TXT", "2");
  DriveLayer parent;
  parent.map_drive('A', {one, sandbox_.path("two"), three});
  ASSERT_TRUE(parent.set_current_drive('A'));
  ASSERT_TRUE(parent.insert_disks());
  EXPECT_EQ(parent.label('A'), "ONE");
  parent.change_disks();
  EXPECT_EQ(parent.label('A'), "");
  parent.change_disks();
  EXPECT_EQ(parent.label('A'), "THREE");
  ResolvedPath file;
  ASSERT_TRUE(parent.resolve("A:\\three.txt", &file));
  EXPECT_TRUE(file.read_only);
  EXPECT_TRUE(file.host.empty());
  const auto read = [](const ResolvedPath& path) {
    const std::unique_ptr<ByteSource> bytes = path.open();
    std::string text(bytes != nullptr ? bytes->size() : 0, '\0');
    return bytes != nullptr && bytes->read(0, &text[0], text.size()) ? text : "(unreadable)";
  };
  EXPECT_EQ(read(file), "3");

  {
    Environment handed_down(parent.state_environment());
    DriveLayer child;
    ASSERT_TRUE(child.map_drives_from_environment());
    ASSERT_TRUE(child.load_state_environment());
    ASSERT_TRUE(child.insert_disks());
    EXPECT_EQ(child.label('A'), "THREE");
    ResolvedPath in_child;
    ASSERT_TRUE(child.resolve("A:\\THREE.TXT", &in_child));
    EXPECT_TRUE(in_child.read_only);
    EXPECT_EQ(read(in_child), "3");
    child.change_disks();
    EXPECT_EQ(child.label('A'), "ONE");
  }

  // The first disk replaced by a folder, and the third changed in place,
  // after the parent read them: the child reads neither.
  fs::remove(one);
  sandbox_.write("one.img/ONE.TXT", "a folder now");
  {
    std::fstream changed(three, std::ios::in | std::ios::out | std::ios::binary);
    changed.seekp(0x2b);
    changed << "CHANGED";
  }
  Environment handed_down(parent.state_environment());
  DriveLayer child;
  ASSERT_TRUE(child.map_drives_from_environment());
  ASSERT_TRUE(child.load_state_environment());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(child.insert_disks());
  struct stat info;
  ResolvedPath gone;
  ASSERT_TRUE(child.resolve("A:\\THREE.TXT", &gone));
  EXPECT_FALSE(gone.stat(&info));
  child.change_disks();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(child.label('A'), "");
  ASSERT_TRUE(child.resolve("A:\\ONE.TXT", &gone));
  EXPECT_FALSE(gone.stat(&info));
  EXPECT_NE(said.find("Cannot read disk image " + three + ": it is no longer the image"),
            std::string::npos) << said;
  EXPECT_NE(said.find("Cannot read disk image " + one + ": it is a folder"), std::string::npos)
      << said;
}

// An image the parent has not read yet is handed down as an image: the
// child reads it whole when it comes into the drive, without looking at the
// file before, and refuses what it has become meanwhile.
TEST_F(DiskImageTest, ChildrenReadImagesTheirParentHasNotReadWhenTheyComeIn) {
  const std::string one = fat("one.img", {"-f", "720"}, "ONE", {{"ONE.TXT", "1"}});
  const std::string two = fat("two.img", {"-f", "1440"}, "TWO", {{"TWO.TXT", "2"}});
  const std::string three = fat("three.img", {"-f", "1440"}, "THREE", {{"THREE.TXT", "3"}});
  DriveLayer parent;
  parent.map_drive('A', {one, two, three});
  ASSERT_TRUE(parent.set_current_drive('A'));
  ASSERT_TRUE(parent.insert_disks());
  const std::vector<std::string> state = parent.state_environment();
  EXPECT_NE(std::find(state.begin(), state.end(), "DOS_IMAGE_A2=not-read"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "DOS_IMAGE_A3=not-read"), state.end());

  fs::remove(three);
  sandbox_.write("three.img/THREE.TXT", "a folder now");
  Environment handed_down(state);
  DriveLayer child;
  ASSERT_TRUE(child.map_drives_from_environment());
  ASSERT_TRUE(child.load_state_environment());
  ASSERT_TRUE(child.insert_disks());
  EXPECT_EQ(child.label('A'), "ONE");
  child.change_disks();
  EXPECT_EQ(child.label('A'), "TWO");
  ResolvedPath file;
  struct stat info;
  ASSERT_TRUE(child.resolve("A:\\TWO.TXT", &file));
  EXPECT_TRUE(file.stat(&info));
  testing::internal::CaptureStderr();
  child.change_disks();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(child.label('A'), "");
  ASSERT_TRUE(child.resolve("A:\\THREE.TXT", &file));
  EXPECT_FALSE(file.stat(&info));
  EXPECT_NE(said.find("Cannot read disk image " + three + ": it is a folder"), std::string::npos)
      << said;
}

// A child opening an image with its parent's tree of it takes the folders,
// files, times and label from the tree: FAT images, and CD images in both
// layouts.
TEST_F(DiskImageTest, ChildrenTakeTheTreeTheirParentRead) {
  std::string error;
  const std::string iso_path = sandbox_.path("cd.iso");
  ASSERT_TRUE(make_iso_image(sandbox_, iso_path, "QMCD", kFiles, &error)) << error;
  const struct {
    const char* what;
    std::string image;
  } cases[] = {
      {"FAT", fat("tree.img", {"-f", "1440"}, "TREE", kFiles)},
      {"ISO", iso_path},
      {"bin, mode 2 form 1", [&] {
         write_file(sandbox_.path("cd.bin"), raw_cd_sectors(read_file(iso_path), 2));
         return sandbox_.path("cd.bin");
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parent = read_image(c.image);
    ASSERT_NE(parent, nullptr);
    ASSERT_FALSE(parent->tree().empty());
    const auto child = ImageDisk::open(c.image, parent->identity(), parent->tree(), &error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_EQ(tree_of(*child), tree_with_folders(kFiles));
    EXPECT_EQ(child->label(), parent->label());
    EXPECT_EQ(child->tree(), parent->tree());
    struct stat in_parent, in_child;
    ASSERT_TRUE(parent->stat(names_of("SUB/DEEP/DATA.BIN"), "", &in_parent));
    ASSERT_TRUE(child->stat(names_of("SUB/DEEP/DATA.BIN"), "", &in_child));
    EXPECT_EQ(in_child.st_mtime, in_parent.st_mtime);
    EXPECT_EQ(in_child.st_size, in_parent.st_size);
  }
}

// A tree that is not of the very image the child opens, or that holds
// anything its parent would not have written, is not taken: the child
// reads the image's folders itself. A tree of the image is taken as it
// stands, without a look at the folders.
TEST_F(DiskImageTest, ChildrenTakeOnlyASoundTreeOfTheirOwnImage) {
  const std::string image = fat("one.img", {"-f", "1440"}, "ONE", kFiles);
  const std::string other = fat("other.img", {"-f", "1440"}, "OTHER", {{"OTHER.TXT", "o"}});
  const auto parent = read_image(image);
  const auto other_disk = read_image(other);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(other_disk, nullptr);
  const std::string tree = parent->tree();
  const std::string other_tree = other_disk->tree();
  const std::string header = parent->identity() + "\nfat\nONE\n";
  const std::string past_end = std::to_string(1440 * 1024);
  const struct {
    const char* what;
    std::string record;
  } refused[] = {
      {"another image's tree", other_tree},
      {"another image's identity",
       other_disk->identity() + tree.substr(tree.find('\n'))},
      {"a kind no reader has", parent->identity() + "\nntfs\nONE\n" + tree.substr(header.size())},
      {"no last line break", tree.substr(0, tree.size() - 1)},
      {"a name DOS cannot hold", header + "f 0 - READ|ME.TXT\n"},
      {"a name twice", tree + "f 0 - README.TXT\n"},
      {"a file below no folder", tree + "f 0 - NOWHERE/X.TXT\n"},
      {"a folder without a name", tree + "d \n"},
      {"data past the image's end", tree + "f 0 " + past_end + "+1 X.TXT\n"},
      {"a piece of no bytes", tree + "f 0 0+0 X.TXT\n"},
      {"a negative offset", tree + "f 0 -5+3 X.TXT\n"},
      {"an offset past 64 bits", tree + "f 0 99999999999999999999+1 X.TXT\n"},
      {"a time before none", tree + "f -2 0+1 X.TXT\n"},
      {"a line of no kind", tree + "x X.TXT\n"},
      {"no path", tree + "f 0 0+1\n"},
  };
  std::string error;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const auto child = ImageDisk::open(image, parent->identity(), c.record, &error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_EQ(tree_of(*child), tree_with_folders(kFiles));
    EXPECT_EQ(child->label(), "ONE");
  }

  const auto child =
      ImageDisk::open(image, parent->identity(), header + "f 0 0+3 FORGED.TXT\n", &error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_EQ(tree_of(*child), DiskFiles({{"FORGED.TXT", read_file(image).substr(0, 3)}}));
}

// A tree is handed down only while it is small enough for an environment,
// and only when every file's data are known.
TEST_F(DiskImageTest, OnlySmallTreesOfKnownDataAreRecorded) {
  const auto tree_of_files = [](int count, bool chains_read) {
    ImageEntry root;
    root.folder = true;
    for (int i = 0; i < count; ++i) {
      auto file = std::make_unique<ImageEntry>();
      file->name = "F" + std::to_string(10000 + i) + ".TXT";
      file->extents = {{512, 10}};
      file->chain_unread = !chains_read;
      root.children.push_back(std::move(file));
    }
    return record_tree("1.2.3", DiskKind::kFatImage, "", root);
  };
  EXPECT_EQ(tree_of_files(10, true), "1.2.3\nfat\n\n" + [] {
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += "f -1 512+10 F" + std::to_string(10000 + i) + ".TXT\n";
    return lines;
  }());
  EXPECT_EQ(tree_of_files(10, false), "");
  const std::string largest = tree_of_files(1000, true);
  EXPECT_FALSE(largest.empty());
  EXPECT_LE(largest.size(), kMaxTreeRecord);
  EXPECT_EQ(tree_of_files(2000, true), "");
}

TEST_F(DiskImageTest, AnImageIsAWriteProtectedDisk) {
  const std::string image =
      fat("a.img", {"-f", "1440"}, "", {{"README.TXT", "read me"}, {"SUB/X.TXT", "x"}});
  const std::string before = read_file(image);
  umask(022);
  DriveLayer& layer = drive_layer();
  layer.map_drive('A', {image});
  layer.map_drive('C', {sandbox_.folder("c")});
  ASSERT_TRUE(layer.set_current_drive('C'));
  ASSERT_TRUE(layer.insert_disks());
  sandbox_.write("c/NEW.TXT", "new");

  EXPECT_FALSE(make_directory("A:\\NEWDIR"));
  EXPECT_FALSE(make_directory("A:\\SUB\\NEWDIR"));
  EXPECT_FALSE(delete_file("A:\\README.TXT"));
  EXPECT_FALSE(rename_file("A:\\README.TXT", "A:\\OTHER.TXT"));
  EXPECT_FALSE(rename_file("C:\\NEW.TXT", "A:\\NEW.TXT"));
  EXPECT_FALSE(rename_file("A:\\README.TXT", "C:\\README.TXT"));
  EXPECT_FALSE(replace_file("C:\\NEW.TXT", "A:\\README.TXT"));
  EXPECT_EQ(copy_one_file("C:\\NEW.TXT", "A:\\"), CopyStatus::kTargetDenied);
  EXPECT_EQ(copy_one_file("C:\\NEW.TXT", "A:\\SUB\\X.TXT"), CopyStatus::kTargetDenied);
  EXPECT_EQ(read_file(image), before);

  // Reading works, and a copy is writable by its owner like any copy.
  EXPECT_TRUE(file_exists("A:\\SUB\\X.TXT"));
  EXPECT_EQ(copy_one_file("A:\\README.TXT", "C:\\"), CopyStatus::kCopied);
  struct stat info;
  ASSERT_EQ(stat(sandbox_.path("c/README.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(sandbox_.read("c/README.TXT"), "read me");
}

// A FAT entry's date and time are local times: read back in the time zone
// of the host they give the same date and time, in winter and in summer
// (daylight saving time) and at the hour a change of offset repeats; a date
// that is none gives the time of the image file.
TEST_F(DiskImageTest, EntryTimesAreLocalTimes) {
  const std::string made = fat("times.img", {"-f", "1440"}, "", {{"A.TXT", "a"}});
  Floppy floppy(read_file(made));
  const size_t entry = floppy.entry("A       TXT");
  // Zones as rules, which need no time-zone files on the machine.
  const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";
  const char* const saved = getenv("TZ");
  const std::string zone_before = saved == nullptr ? "" : saved;
  const struct {
    const char* zone;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"UTC0", 2024, 1, 15, 10, 30, 0},
      {kBerlin, 2024, 1, 15, 10, 30, 0},
      {kBerlin, 2024, 7, 15, 23, 59, 58},
      {kBerlin, 2024, 10, 27, 2, 30, 0},  // the hour that comes twice
      {kNewYork, 1980, 1, 1, 0, 0, 0},
      {kNewYork, 2107, 12, 31, 12, 0, 2},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    const uint16_t date = static_cast<uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
    const uint16_t time = static_cast<uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    std::string bytes = floppy.bytes();
    bytes.replace(entry + 22, 2, {static_cast<char>(time & 0xFF), static_cast<char>(time >> 8)});
    bytes.replace(entry + 24, 2, {static_cast<char>(date & 0xFF), static_cast<char>(date >> 8)});
    const std::string image = sandbox_.path("patched.img");
    write_file(image, bytes);
    const auto disk = read_image(image);
    ASSERT_NE(disk, nullptr) << c.zone;
    struct stat info;
    ASSERT_TRUE(disk->stat(names_of("A.TXT"), "", &info));
    struct tm local;
    ASSERT_NE(localtime_r(&info.st_mtime, &local), nullptr);
    EXPECT_EQ(std::vector<int>({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec}),
              std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}))
        << c.zone << " " << c.year << "-" << c.month << "-" << c.day;
  }
  std::string bytes = floppy.bytes();
  bytes.replace(entry + 24, 2, {'\x01', '\x00'});  // day 1 of month 0
  const std::string image = sandbox_.path("no_date.img");
  write_file(image, bytes);
  const auto disk = read_image(image);
  ASSERT_NE(disk, nullptr);
  struct stat info, file;
  ASSERT_TRUE(disk->stat(names_of("A.TXT"), "", &info));
  ASSERT_EQ(::stat(image.c_str(), &file), 0);
  EXPECT_EQ(info.st_mtime, file.st_mtime);
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", zone_before.c_str(), 1);
  }
  tzset();
}

}  // namespace
