// The floppy images of disk sets: every format, written by our own writer,
// read back whole by our FAT reader, by mtools and checked by fsck.fat.
#include "maker/floppy_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "drives/fat_image.h"
#include "tests/harness.h"

namespace {

// The files of a disk with their contents.
class FileContents : public DiskVisitor {
 public:
  bool add_folder(const std::string& path) override {
    files[path + "/"] = "";
    return true;
  }
  bool begin_file(const std::string& path) override {
    current = path;
    files[path];
    return true;
  }
  bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) override {
    std::string data(size, '\0');
    if (!image.read(offset, &data[0], size)) return false;
    files[current] += data;
    return true;
  }
  bool end_file(time_t) override { return true; }
  bool add_link(const std::string& path, const std::string& target) override {
    files[path] = files[target];
    return true;
  }
  std::map<std::string, std::string> files;
  std::string current;
};

// Bytes that differ from cluster to cluster.
std::string pattern(size_t size, int seed) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + (i * 7 + i / 512 + seed) % 26);
  return text;
}

std::map<std::string, std::string> read_back(const FloppyImage& image, std::string* label) {
  const MemoryBytes bytes(image.bytes().data(), image.bytes().size());
  FileContents contents;
  std::string error;
  EXPECT_TRUE(is_fat_image(bytes));
  EXPECT_TRUE(read_fat_image(bytes, &contents, label, &error)) << error;
  return contents.files;
}

class FloppyImageTest : public testing::Test {
 protected:
  // Writes the image into the sandbox and returns its host path.
  std::string save(const FloppyImage& image, const std::string& name) {
    sandbox_.write(name, std::string(image.bytes().begin(), image.bytes().end()));
    return sandbox_.path(name);
  }
  Sandbox sandbox_;
};

// Every format, its room filled to the last cluster with files of every
// kind of size: empty, one byte, a cluster, a cluster and a byte, and the
// rest. Our reader, mtools and fsck.fat find the same files and label.
TEST_F(FloppyImageTest, EveryFormatFilledToItsLastClusterReadsBackWhole) {
  for (const char* name : {"160K", "180K", "320K", "360K", "720K", "1.2M", "1.44M", "2.88M"}) {
    SCOPED_TRACE(name);
    const FloppyFormat* format = find_floppy_format(name);
    ASSERT_NE(format, nullptr);
    FloppyImage image(*format, "disk3", 0x12345678);
    EXPECT_EQ(image.bytes().size(), format->total_sectors * 512u);
    EXPECT_EQ(image.free_bytes(), image.capacity());
    const size_t cluster = image.cluster_bytes();
    std::map<std::string, std::string> files = {
        {"EMPTY.TXT", ""}, {"ONE", "1"}, {"CLUSTER.DAT", pattern(cluster, 1)},
        {"MORE.DAT", pattern(cluster + 1, 2)}};
    for (const auto& [file, data] : files) ASSERT_TRUE(image.add_file(file, data, 1700000000));
    const size_t rest = image.free_bytes();
    EXPECT_EQ(rest, image.capacity() - 4 * cluster);
    files["REST.BIN"] = pattern(rest, 3);
    ASSERT_TRUE(image.add_file("rest.bin", files["REST.BIN"], 1700000000));
    EXPECT_EQ(image.free_bytes(), 0u);
    // Full: even an empty file would still fit, but a byte more does not.
    EXPECT_FALSE(image.add_file("LAST.TXT", "x", 0));

    std::string label;
    EXPECT_EQ(read_back(image, &label), files);
    EXPECT_EQ(label, "DISK3");
    const std::string path = save(image, std::string("disk-") + name + ".img");
    if (access(FSCK_FAT_PROGRAM, X_OK) == 0) {
      const RunResult checked = sandbox_.run(FSCK_FAT_PROGRAM, {"fsck.fat", "-n", path});
      EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
    if (access(MDIR_PROGRAM, X_OK) == 0 && access(MTYPE_PROGRAM, X_OK) == 0) {
      const RunResult listed = sandbox_.run(MDIR_PROGRAM, {"mdir", "-i", path, "::"});
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_NE(listed.out.find("Volume in drive : is DISK3"), std::string::npos) << listed.out;
      for (const char* entry : {"EMPTY    TXT", "ONE ", "CLUSTER  DAT", "MORE     DAT", "REST     BIN"}) {
        EXPECT_NE(listed.out.find(entry), std::string::npos) << entry << "\n" << listed.out;
      }
      const RunResult typed = sandbox_.run(MTYPE_PROGRAM, {"mtype", "-i", path, "::MORE.DAT"});
      EXPECT_EQ(typed.out, files["MORE.DAT"]);
    }
  }
}

// A file that does not fit, a name DOS does not keep, one already there, or
// a root folder whose entries are used up: refused, with the image as it
// was.
TEST_F(FloppyImageTest, RefusedFilesLeaveTheImageAsItWas) {
  const FloppyFormat* format = find_floppy_format("160k");
  ASSERT_NE(format, nullptr);
  FloppyImage image(*format, "DISK1", 1);
  ASSERT_TRUE(image.add_file("README.TXT", "read me", 0));
  const std::vector<uint8_t> before = image.bytes();
  EXPECT_FALSE(image.add_file("readme.txt", "again", 0));
  EXPECT_FALSE(image.add_file("LONGFILENAME.TXT", "x", 0));
  EXPECT_FALSE(image.add_file("A.B.C", "x", 0));
  EXPECT_FALSE(image.add_file("BIG.DAT", std::string(image.free_bytes() + 1, 'x'), 0));
  EXPECT_EQ(image.bytes(), before);
  // 64 root entries: the label, README.TXT and 62 more.
  for (int i = 0; i < 62; ++i) ASSERT_TRUE(image.add_file("F" + std::to_string(i), "", 0)) << i;
  const std::vector<uint8_t> full = image.bytes();
  EXPECT_FALSE(image.add_file("F62", "", 0));
  EXPECT_EQ(image.bytes(), full);
  std::string label;
  EXPECT_EQ(read_back(image, &label).size(), 63u);
}

TEST(FloppyFormatTest, OnlyTheStandardFormatsAreKnown) {
  EXPECT_EQ(floppy_format_names(), "160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M");
  EXPECT_EQ(find_floppy_format("1.68M"), nullptr);
  EXPECT_EQ(find_floppy_format("1440"), nullptr);
  EXPECT_EQ(find_floppy_format(""), nullptr);
  ASSERT_NE(find_floppy_format("2.88m"), nullptr);
  EXPECT_EQ(find_floppy_format("2.88m")->total_sectors, 5760);
}

}  // namespace
