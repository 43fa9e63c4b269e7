// The FAT12/FAT16 reader: boot sector, partition table, the FAT, the fixed
// root folder, subfolders and files.
#include "drives/fat_image.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

// The layout of a volume, its FAT, and who has read each cluster.
struct FatVolume::State {
  struct Geometry {
    uint32_t bytes_per_sector;
    uint32_t sectors_per_cluster;
    uint32_t reserved_sectors;
    uint32_t fat_count;
    uint32_t root_entries;
    uint32_t total_sectors;
    uint32_t sectors_per_fat;
  };
  const ByteSource* image = nullptr;
  uint64_t start = 0;  // of the volume in the image
  Geometry geometry{};
  bool fat16 = false;
  uint32_t clusters = 0;  // data clusters, numbered from 2
  uint32_t cluster_bytes = 0;
  uint64_t fat_offset = 0;   // from the volume's start
  uint64_t root_offset = 0;
  uint64_t data_offset = 0;
  uint64_t fat_bytes = 0;  // of the FAT entries the clusters need
  std::string boot_label;
  std::vector<uint8_t> fat;
  // Per cluster, who has read it: 0 nobody, else a reader's number times two,
  // plus one for a folder.
  std::vector<uint32_t> reader;
  uint32_t readers = 0;
  bool walk_chains = true;  // else each file's chain is given to the visitor unread
};

namespace {

constexpr uint64_t kTableSector = 512;  // of partition tables and BPB-less floppies
constexpr size_t kEntrySize = 32;
constexpr int kMaxDepth = 32;
constexpr uint8_t kLongName = 0x0F;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kFolder = 0x10;
constexpr uint8_t kEndOfFolder = 0x00;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kDeletedLookalike = 0x05;  // a name whose first byte is 0xE5
constexpr uint8_t kExtendedBootSignature = 0x29;
constexpr size_t kRunBytes = size_t{1} << 20;  // adjacent clusters given in one call
// DOS numbers a folder's entries in 16 bits: a longer folder is damage.
constexpr size_t kMaxFolderEntries = 65536;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

using Geometry = FatVolume::State::Geometry;

// The standard floppy formats, for old disks without a BPB: told by the
// media byte, and by the image's size where one byte serves two formats.
struct Floppy {
  uint8_t media;
  uint64_t bytes;
  Geometry geometry;
};
const Floppy kFloppies[] = {
    {0xFE, 160 << 10, {512, 1, 1, 2, 64, 320, 1}},
    {0xFC, 180 << 10, {512, 1, 1, 2, 64, 360, 2}},
    {0xFF, 320 << 10, {512, 2, 1, 2, 112, 640, 1}},
    {0xFD, 360 << 10, {512, 2, 1, 2, 112, 720, 2}},
    {0xF9, 720 << 10, {512, 2, 1, 2, 112, 1440, 3}},
    {0xF9, 1200 << 10, {512, 1, 1, 2, 224, 2400, 7}},
    {0xF0, 1440 << 10, {512, 1, 1, 2, 224, 2880, 9}},
    {0xF0, 1680 << 10, {512, 4, 1, 2, 16, 3360, 3}},  // DMF
    {0xF0, 2880 << 10, {512, 2, 1, 2, 240, 5760, 9}},
};

// Partition types of FAT12 and FAT16, also hidden ones.
const uint8_t kFatPartitions[] = {0x01, 0x04, 0x06, 0x0E, 0x11, 0x14, 0x16, 0x1E};

using Volume = FatVolume::State;

bool is_power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Sets the volume's layout from `geometry`; false when the geometry is not
// a FAT12 or FAT16 volume's.
bool lay_out(const Geometry& g, Volume* volume) {
  if (!is_power_of_two(g.bytes_per_sector) || g.bytes_per_sector < 128 ||
      g.bytes_per_sector > 4096 || !is_power_of_two(g.sectors_per_cluster) ||
      g.sectors_per_cluster > 128 || g.reserved_sectors == 0 || g.fat_count == 0 ||
      g.fat_count > 4 || g.root_entries == 0 || g.sectors_per_fat == 0) {
    return false;
  }
  const uint64_t root_sectors =
      (uint64_t{g.root_entries} * kEntrySize + g.bytes_per_sector - 1) / g.bytes_per_sector;
  const uint64_t first_data =
      g.reserved_sectors + uint64_t{g.fat_count} * g.sectors_per_fat + root_sectors;
  if (g.total_sectors <= first_data) return false;
  const uint64_t clusters = (g.total_sectors - first_data) / g.sectors_per_cluster;
  if (clusters == 0 || clusters >= 65525) return false;  // FAT32 sizes are not read
  volume->geometry = g;
  volume->clusters = static_cast<uint32_t>(clusters);
  volume->fat16 = clusters >= 4085;
  const uint64_t entries = clusters + 2;
  volume->fat_bytes = volume->fat16 ? entries * 2 : (entries * 3 + 1) / 2;
  if (volume->fat_bytes > uint64_t{g.sectors_per_fat} * g.bytes_per_sector) return false;
  volume->cluster_bytes = g.bytes_per_sector * g.sectors_per_cluster;
  volume->fat_offset = uint64_t{g.reserved_sectors} * g.bytes_per_sector;
  volume->root_offset =
      volume->fat_offset + uint64_t{g.fat_count} * g.sectors_per_fat * g.bytes_per_sector;
  volume->data_offset = first_data * g.bytes_per_sector;
  return true;
}

// A volume whose boot sector, `sector` at `start`, holds a BPB.
bool volume_from_boot_sector(const uint8_t* sector, uint64_t start, Volume* volume) {
  const uint8_t media = sector[21];
  if (media < 0xF0) return false;
  const uint16_t small_total = le16(sector + 19);
  const Geometry g{le16(sector + 11), sector[13],        le16(sector + 14),
                   sector[16],        le16(sector + 17), small_total != 0 ? small_total : le32(sector + 32),
                   le16(sector + 22)};
  if (!lay_out(g, volume)) return false;
  volume->start = start;
  if (sector[38] == kExtendedBootSignature) {
    const std::string label = label_text(sector + 43, 11);
    if (label != "NO NAME") volume->boot_label = label;
  }
  return true;
}

// The first FAT partition of a partition table in `sector`, whose
// signature it needs.
bool volume_from_partition_table(const ByteSource& image, const uint8_t* sector, Volume* volume) {
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = sector + 0x1BE + 16 * i;
    const uint64_t first = le32(entry + 8);
    if (std::find(std::begin(kFatPartitions), std::end(kFatPartitions), entry[4]) ==
            std::end(kFatPartitions) ||
        first == 0) {
      continue;
    }
    uint8_t boot[kTableSector];
    if (image.read(first * kTableSector, boot, sizeof boot) &&
        volume_from_boot_sector(boot, first * kTableSector, volume)) {
      return true;
    }
  }
  return false;
}

// An old floppy without a BPB: its FAT starts at the second sector with the
// media byte and two bytes of 0xFF.
bool volume_from_media_byte(const ByteSource& image, Volume* volume) {
  uint8_t fat_start[3];
  if (!image.read(kTableSector, fat_start, sizeof fat_start) || fat_start[1] != 0xFF ||
      fat_start[2] != 0xFF) {
    return false;
  }
  const Floppy* chosen = nullptr;
  for (const Floppy& floppy : kFloppies) {
    if (floppy.media != fat_start[0]) continue;
    if (chosen == nullptr || floppy.bytes == image.size()) chosen = &floppy;
    if (floppy.bytes == image.size()) break;
  }
  return chosen != nullptr && lay_out(chosen->geometry, volume);
}

bool find_volume(const ByteSource& image, Volume* volume) {
  uint8_t sector[kTableSector];
  if (!image.read(0, sector, sizeof sector)) return false;
  volume->image = &image;
  return volume_from_boot_sector(sector, 0, volume) ||
         volume_from_partition_table(image, sector, volume) ||
         volume_from_media_byte(image, volume);
}

std::string dos_path(const std::string& path) {
  std::string dos = "\\" + path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

uint32_t fat_entry(const Volume& v, uint32_t cluster) {
  if (v.fat16) return le16(&v.fat[cluster * 2]);
  const uint16_t pair = le16(&v.fat[cluster + cluster / 2]);
  return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

bool is_end_of_chain(const Volume& v, uint32_t value) { return value >= (v.fat16 ? 0xFFF8u : 0xFF8u); }

bool is_data_cluster(const Volume& v, uint32_t cluster) {
  return cluster >= 2 && cluster < v.clusters + 2;
}

// What follows `cluster` in its chain: true with `next` set to the next
// cluster or to an end mark; false with `error` set when the chain goes
// where no chain may.
bool follow_chain(const Volume& v, uint32_t cluster, const std::string& path, uint32_t* next,
                  std::string* error) {
  const uint32_t value = fat_entry(v, cluster);
  if (is_end_of_chain(v, value) || is_data_cluster(v, value)) {
    *next = value;
    return true;
  }
  // Only now: this runs for every cluster of every file.
  const std::string chain = "the cluster chain of " + dos_path(path);
  if (value == 0) {
    *error = chain + " runs into a free cluster";
  } else if (value == (v.fat16 ? 0xFFF7u : 0xFF7u)) {
    *error = chain + " runs into a bad cluster";
  } else {
    *error = chain + " leaves the disk";
  }
  return false;
}

// Marks `cluster` as read by `reader`; false with `error` set when it is no
// data cluster or was read before.
bool take_cluster(Volume& v, uint32_t cluster, uint32_t reader, const std::string& path,
                  std::string* error) {
  const bool folder = reader % 2 != 0;
  if (!is_data_cluster(v, cluster)) {
    *error = folder && cluster == 0 ? "the folder " + dos_path(path) + " leads back to the root"
                                    : "the cluster chain of " + dos_path(path) + " leaves the disk";
    return false;
  }
  // Made at the first cluster read: a disk read with its chains unread
  // whose files are never opened reads no cluster but the root's.
  if (v.reader.empty()) v.reader.assign(v.clusters + 2, 0);
  const uint32_t before = v.reader[cluster];
  if (before == 0) {
    v.reader[cluster] = reader;
    return true;
  }
  if (before == reader) {
    *error = "the cluster chain of " + dos_path(path) + " loops";
  } else if (folder && before % 2 != 0) {
    *error = "the folder " + dos_path(path) + " leads back into a folder already read";
  } else {
    *error = "the cluster chain of " + dos_path(path) + " crosses another one";
  }
  return false;
}

uint32_t new_reader(Volume& v, bool folder) { return ++v.readers * 2 + (folder ? 1 : 0); }

uint64_t cluster_offset(const Volume& v, uint32_t cluster) {
  return v.start + v.data_offset + uint64_t{cluster - 2} * v.cluster_bytes;
}

// Reads `size` bytes at `offset` onto the end of `buffer`.
bool append_bytes(const Volume& v, uint64_t offset, size_t size, const std::string& path,
                  std::vector<char>* buffer, std::string* error) {
  const size_t held = buffer->size();
  buffer->resize(held + size);
  if (v.image->read(offset, buffer->data() + held, size)) return true;
  *error = dos_path(path) + " lies past the end of the image";
  return false;
}

// Gives the file's `size` bytes, from the chain at `first`, to the visitor.
bool read_file(Volume& v, uint32_t first, uint32_t size, const std::string& path,
               DiskVisitor* visitor, std::string* error) {
  const uint32_t reader = new_reader(v, false);
  uint64_t run_offset = 0;
  size_t run_size = 0;
  const auto flush = [&]() {
    if (run_size == 0) return true;
    if (run_offset > v.image->size() || run_size > v.image->size() - run_offset) {
      *error = dos_path(path) + " lies past the end of the image";
      return false;
    }
    const size_t given = run_size;
    run_size = 0;
    if (visitor->add_image_data(*v.image, run_offset, given)) return true;
    *error = visitor->error;
    return false;
  };
  uint64_t left = size;
  uint32_t cluster = first;
  while (left > 0) {
    if (!take_cluster(v, cluster, reader, path, error)) return false;
    const size_t part = static_cast<size_t>(std::min<uint64_t>(left, v.cluster_bytes));
    const uint64_t offset = cluster_offset(v, cluster);
    if (run_size > 0 && (run_offset + run_size != offset || run_size + part > kRunBytes) &&
        !flush()) {
      return false;
    }
    if (run_size == 0) run_offset = offset;
    run_size += part;
    left -= part;
    if (left == 0) break;
    if (!follow_chain(v, cluster, path, &cluster, error)) return false;
    if (is_end_of_chain(v, cluster)) {
      *error = dos_path(path) + " is larger than its cluster chain";
      return false;
    }
  }
  return flush();
}

// The entries of the folder at `first` (0: the root). A chain longer than
// a folder may be is refused before more of it is read, so that a folder
// costs at most 2 MiB of memory however long its chain.
bool read_folder(Volume& v, uint32_t first, const std::string& path, std::vector<char>* entries,
                 std::string* error) {
  entries->clear();
  if (path.empty()) {
    return append_bytes(v, v.start + v.root_offset, size_t{v.geometry.root_entries} * kEntrySize,
                        path, entries, error);
  }
  const uint32_t reader = new_reader(v, true);
  uint32_t cluster = first;
  while (!is_end_of_chain(v, cluster)) {
    if (!take_cluster(v, cluster, reader, path, error)) return false;
    if (entries->size() + v.cluster_bytes > kMaxFolderEntries * kEntrySize) {
      *error = "the folder " + dos_path(path) + " holds more than " +
               std::to_string(kMaxFolderEntries) + " entries";
      return false;
    }
    if (!append_bytes(v, cluster_offset(v, cluster), v.cluster_bytes, path, entries, error) ||
        !follow_chain(v, cluster, path, &cluster, error)) {
      return false;
    }
  }
  return true;
}

// A character DOS allows in a file name.
bool is_name_character(uint8_t c) {
  return c >= 0x20 && c != 0x7F && strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// The 8.3 name of a folder entry, "NAME.EXT"; false when DOS cannot hold it.
bool short_name(const uint8_t* entry, std::string* name) {
  uint8_t bytes[11];
  memcpy(bytes, entry, sizeof bytes);
  if (bytes[0] == kDeletedLookalike) bytes[0] = kDeleted;
  size_t base = 8;
  while (base > 0 && bytes[base - 1] == ' ') --base;
  size_t extension = 3;
  while (extension > 0 && bytes[8 + extension - 1] == ' ') --extension;
  if (base == 0 || bytes[0] == ' ') return false;
  for (size_t i = 0; i < 11; ++i) {
    if ((i < base || (i >= 8 && i < 8 + extension)) && !is_name_character(bytes[i])) return false;
  }
  name->assign(reinterpret_cast<const char*>(bytes), base);
  if (extension > 0) *name += "." + std::string(reinterpret_cast<const char*>(bytes + 8), extension);
  return true;
}

// The local time `t` as a time_t, with the offset from UTC in force then
// (taken at a first guess, then again at the time that gives, which differs
// across a change of offset). Not mktime: glibc's looks at the time zone
// file again at each call, a stat of /etc/localtime for each entry of each
// folder, where localtime_r reads the zone once in a program.
time_t local_time(const struct tm& t) {
  struct tm as_utc = t;
  const time_t utc = timegm(&as_utc);
  struct tm local;
  if (utc == -1 || localtime_r(&utc, &local) == nullptr) return -1;
  const time_t guess = utc - local.tm_gmtoff;
  if (localtime_r(&guess, &local) == nullptr) return -1;
  return utc - local.tm_gmtoff;
}

// The time of a folder entry's date and time words, in local time; -1 when
// they hold none.
time_t entry_time(const uint8_t* entry) {
  const uint16_t date = le16(entry + 24);
  const uint16_t time = le16(entry + 22);
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday == 0 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 59) {
    return -1;
  }
  return local_time(t);
}

bool walk_folder(Volume& v, uint32_t first, const std::string& path, int depth,
                 DiskVisitor* visitor, std::string* label, std::string* error) {
  std::vector<char> entries;
  if (!read_folder(v, first, path, &entries, error)) return false;
  for (size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize) {
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(entries.data() + at);
    const uint8_t attributes = entry[11];
    if (entry[0] == kEndOfFolder) break;
    if (entry[0] == kDeleted || (attributes & kLongName) == kLongName) continue;
    if (attributes & kVolumeLabel) {
      if (path.empty() && label->empty()) *label = label_text(entry, 11);
      continue;
    }
    if (entry[0] == '.') continue;  // the folder itself and its parent
    std::string name;
    if (!short_name(entry, &name)) {
      *error = "the folder " + dos_path(path) + " holds a name DOS cannot hold";
      return false;
    }
    const std::string child = path.empty() ? name : path + "/" + name;
    bool done;
    if (attributes & kFolder) {
      if (depth == kMaxDepth) {
        *error = "the folders at " + dos_path(child) + " are nested too deep";
        return false;
      }
      done = visitor->add_folder(child) &&
             walk_folder(v, le16(entry + 26), child, depth + 1, visitor, label, error);
    } else {
      done = visitor->begin_file(child) &&
             (v.walk_chains ? read_file(v, le16(entry + 26), le32(entry + 28), child, visitor, error)
                            : visitor->add_chain(le16(entry + 26), le32(entry + 28))) &&
             visitor->end_file(entry_time(entry));
    }
    if (!done) {
      if (error->empty()) *error = visitor->error;
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_fat_image(const ByteSource& image) {
  Volume volume;
  return find_volume(image, &volume);
}

FatVolume::FatVolume() : state_(std::make_unique<State>()) {}
FatVolume::~FatVolume() = default;

std::unique_ptr<FatVolume> FatVolume::open(const ByteSource& image, std::string* error) {
  std::unique_ptr<FatVolume> volume(new FatVolume());
  Volume& v = *volume->state_;
  error->clear();
  if (!find_volume(image, &v)) return nullptr;
  v.fat.resize(v.fat_bytes);
  if (!image.read(v.start + v.fat_offset, v.fat.data(), v.fat.size())) {
    *error = "the FAT lies past the end of the image";
    return nullptr;
  }
  return volume;
}

bool FatVolume::read(DiskVisitor* visitor, std::string* label, std::string* error,
                     bool walk_chains) {
  Volume& v = *state_;
  v.walk_chains = walk_chains;
  label->clear();
  error->clear();
  if (!walk_folder(v, 0, "", 0, visitor, label, error)) return false;
  if (label->empty()) *label = v.boot_label;
  return true;
}

bool FatVolume::read_chain(uint32_t first_cluster, uint32_t size, const std::string& path,
                           DiskVisitor* visitor, std::string* error) {
  return read_file(*state_, first_cluster, size, path, visitor, error);
}

bool read_fat_image(const ByteSource& image, DiskVisitor* visitor, std::string* label,
                    std::string* error, bool walk_chains) {
  const std::unique_ptr<FatVolume> volume = FatVolume::open(image, error);
  if (volume == nullptr && error->empty()) *error = "no FAT12 or FAT16 volume";
  return volume != nullptr && volume->read(visitor, label, error, walk_chains);
}
