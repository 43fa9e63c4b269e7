/*
 * Builds and patches disk images for the tests. make_fat_image and make_iso_image drive mtools and
 * genisoimage through Sandbox::run; on failure they return false with the tool's status and output
 * in `error`. iso_entry and set_iso_number locate and rewrite directory records in an ISO image's
 * bytes, and raw_cd_sectors wraps its 2048-byte sectors into raw 2352-byte CD sectors.
 * write_big_folder_image writes a FAT16 boot sector, FAT and root entry itself. Floppy reads and
 * changes directory entries and FAT12 links in place, using fixed offsets that hold only for
 * mformat's 1.44 MB layout.
 */
#include "tests/images.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Layout of a 1.44 MB floppy: the boot sector, then two FATs of 9 sectors each, so the root starts
// at sector 19; its 224 entries of 32 bytes fill 14 sectors, so data starts at sector 33.
constexpr size_t kSector = 512;
constexpr size_t kFatSectors = 9;
constexpr size_t kRootSector = 1 + 2 * kFatSectors;
constexpr size_t kFirstDataSector = kRootSector + 14;
constexpr size_t kRootEntries = 224;

bool run_tool(const Sandbox& sandbox, const std::vector<std::string>& arguments,
              std::string* error) {
  // The tool is looked up in /usr/bin by argument zero, which also serves as its argv[0].
  const RunResult result = sandbox.run("/usr/bin/" + arguments[0], arguments);
  if (result.status == 0) return true;
  *error = arguments[0] + " ended with status " + std::to_string(result.status) + ": " +
           result.err + result.out;
  return false;
}

void put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void put_little_endian(std::string& bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

uint16_t get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

bool make_fat_image(const Sandbox& sandbox, const std::string& image,
                    const std::vector<std::string>& format, const std::string& label,
                    const DiskFiles& files, std::string* error) {
  std::vector<std::string> mformat{"mformat", "-C", "-i", image};
  mformat.insert(mformat.end(), format.begin(), format.end());
  if (!label.empty()) mformat.insert(mformat.end(), {"-v", label});
  mformat.push_back("::");
  // The old image is removed so that each call starts from a fresh file.
  fs::remove(image);
  if (!run_tool(sandbox, mformat, error)) return false;
  std::set<std::string> folders;
  int serial = 0;
  for (const auto& [path, content] : files) {
    // Each prefix up to a slash is a folder, shortest first: "SUB/DEEP/X.DAT" makes SUB, then
    // SUB/DEEP; the set ensures that a folder shared by several files is made only once.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      if (folders.insert(folder).second &&
          !run_tool(sandbox, {"mmd", "-i", image, "::" + folder}, error)) {
        return false;
      }
    }
    // Each content is written to its own host file, which mcopy then copies onto the image under
    // its disk path.
    const std::string source = sandbox.path(".mcopy-" + std::to_string(++serial));
    std::ofstream(source, std::ios::binary) << content;
    if (!run_tool(sandbox, {"mcopy", "-m", "-i", image, source, "::" + path}, error)) return false;
  }
  return true;
}

bool make_iso_image(const Sandbox& sandbox, const std::string& image, const std::string& label,
                    const DiskFiles& files, std::string* error) {
  const std::string source = sandbox.path(".iso-source");
  // Files left over from an earlier call are cleared first; the folder is then created even when
  // `files` is empty, so genisoimage always has a source.
  fs::remove_all(source);
  for (const auto& [path, content] : files) sandbox.write(".iso-source/" + path, content);
  fs::create_directories(source);
  return run_tool(sandbox, {"genisoimage", "-quiet", "-J", "-R", "-V", label, "-o", image, source},
                  error);
}

// An entry is 33 bytes, its name's length last, then the name; the Joliet
// names (UCS-2) never match a name in ASCII.
size_t iso_entry(const std::string& iso, const std::string& name) {
  for (size_t at = iso.find(name); at != std::string::npos; at = iso.find(name, at + 1)) {
    // A hit counts only if the byte before it equals the name's length and the record length 33
    // bytes back leaves room for the name; for "SUB" that is a 3 before the match and at least 36
    // at its start.
    if (at >= 33 && static_cast<unsigned char>(iso[at - 1]) == name.size() &&
        static_cast<unsigned char>(iso[at - 33]) >= 33 + name.size()) {
      return at - 33;
    }
  }
  return std::string::npos;
}

void set_iso_number(std::string* iso, size_t offset, uint32_t value) {
  // Byte i goes little-endian to offset+i and big-endian to offset+7-i: 0x01020304 becomes 04 03
  // 02 01 01 02 03 04.
  for (int i = 0; i < 4; ++i) {
    (*iso)[offset + i] = static_cast<char>(value >> (8 * i));
    (*iso)[offset + 7 - i] = static_cast<char>(value >> (8 * i));
  }
}

std::string raw_cd_sectors(const std::string& iso, int mode) {
  std::string raw;
  for (size_t at = 0; at < iso.size(); at += 2048) {
    // ISO sector 4350 becomes address 4500, i.e. minute 1, second 0, frame 0, at 75 frames a
    // second.
    const size_t sector = at / 2048 + 150;  // addresses count from 00:02:00
    std::string header(12, '\xff');
    header.front() = header.back() = '\0';
    header += static_cast<char>(sector / 75 / 60);
    header += static_cast<char>(sector / 75 % 60);
    header += static_cast<char>(sector % 75);
    header += static_cast<char>(mode);
    if (mode == 2) header += std::string(8, '\0');  // subheader: form 1, data
    raw += header + iso.substr(at, 2048);
    // A mode 1 header is 16 bytes and leaves 288 zero bytes; mode 2's 24-byte header leaves 280.
    raw += std::string(2352 - header.size() - 2048, '\0');  // error codes
  }
  return raw;
}

void write_big_folder_image(const std::string& path, uint32_t clusters) {
  // The FAT needs (32768 + 2) × 2 = 65540 bytes, which takes 129 sectors; 32 root sectors hold 512
  // entries, so data starts at sector 162.
  constexpr uint32_t kFat16Sectors = 129, kRootSectors = 32, kSectorsPerCluster = 128;
  constexpr uint32_t kDataStart = 1 + kFat16Sectors + kRootSectors;
  constexpr uint32_t kTotalSectors = kDataStart + kBigFolderVolumeClusters * kSectorsPerCluster;
  std::string head(kSector * kDataStart, '\0');
  put16(head, 11, kSector);
  head[13] = static_cast<char>(kSectorsPerCluster);
  put16(head, 14, 1);  // reserved sectors
  head[16] = 1;        // FATs
  put16(head, 17, kRootSectors * kSector / 32);
  head[21] = static_cast<char>(0xF8);  // media: a hard disk
  put16(head, 22, kFat16Sectors);
  put_little_endian(head, 32, kTotalSectors, 4);
  put_little_endian(head, kSector, 0xFFFFFFF8, 4);  // the FAT's first two entries
  const uint32_t end = 2 + clusters;
  // Cluster c links to c+1 and the last one ends the chain: with clusters = 3 that gives 2→3, 3→4,
  // 4→0xFFFF.
  for (uint32_t cluster = 2; cluster < end; ++cluster) {
    put16(head, kSector + 2 * cluster, static_cast<uint16_t>(cluster + 1 < end ? cluster + 1 : 0xFFFF));
  }
  const size_t root = kSector * (1 + kFat16Sectors);
  head.replace(root, 11, "BIG        ");
  head[root + 11] = 0x10;  // a folder
  put16(head, root + 26, 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << head;
  // Only the head is written; the file is then extended to full size, so every data cluster,
  // including those of BIG, reads as zeros.
  fs::resize_file(path, uint64_t{kSector} * kTotalSectors);
}

size_t Floppy::entry(const std::string& name, uint16_t folder) const {
  // A subfolder is searched only in its first cluster, which on this format is one sector of 16
  // entries; the root's 224 entries are searched whole.
  const size_t start = folder == 0 ? kRootSector * kSector : cluster_offset(folder);
  const size_t count = folder == 0 ? kRootEntries : kSector / 32;
  for (size_t i = 0; i < count; ++i) {
    if (bytes_.compare(start + i * 32, 11, name) == 0) return start + i * 32;
  }
  throw std::runtime_error("no entry " + name);
}

uint16_t Floppy::first_cluster(size_t entry) const { return get16(bytes_, entry + 26); }

void Floppy::set_first_cluster(size_t entry, uint16_t cluster) { put16(bytes_, entry + 26, cluster); }

void Floppy::set_size(size_t entry, uint32_t size) {
  put16(bytes_, entry + 28, static_cast<uint16_t>(size & 0xFFFF));
  put16(bytes_, entry + 30, static_cast<uint16_t>(size >> 16));
}

uint16_t Floppy::fat(uint16_t cluster) const {
  // A FAT12 entry starts at byte n + n/2: cluster 3 reads bytes 4 and 5 and keeps their top 12
  // bits, while an even cluster keeps the low 12; only the first FAT is read.
  const uint16_t pair = get16(bytes_, kSector + cluster + cluster / 2);
  return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

void Floppy::set_fat(uint16_t cluster, uint16_t value) {
  for (size_t copy = 0; copy < 2; ++copy) {
    // Writes both copies, at sectors 1 and 10, keeping the 4 bits that belong to the neighbouring
    // cluster.
    const size_t at = kSector * (1 + copy * kFatSectors) + cluster + cluster / 2;
    const uint16_t pair = get16(bytes_, at);
    put16(bytes_, at,
          cluster % 2 != 0 ? static_cast<uint16_t>((pair & 0x000F) | value << 4)
                           : static_cast<uint16_t>((pair & 0xF000) | (value & 0xFFF)));
  }
}

size_t Floppy::cluster_offset(uint16_t cluster) const {
  // Cluster 2 is the first data cluster, at sector 33, so cluster 2 lies at byte 16896.
  return (kFirstDataSector + cluster - 2) * kSector;
}
