// Floppy images for a disk set: an empty FAT12 volume of a standard
// format, with a volume label, into whose root folder files are put one
// after another, each in clusters of its own in a row. The image is built
// in memory and checked by fsck.fat, our FAT reader and mtools alike.
#ifndef MAKER_FLOPPY_IMAGE_H_
#define MAKER_FLOPPY_IMAGE_H_

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

// A standard floppy format, as its BPB describes it.
struct FloppyFormat {
  const char* name;  // "1.44M"
  uint16_t total_sectors;
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint8_t sectors_per_fat;
  uint8_t media;
  uint8_t sectors_per_track;
  uint8_t heads;
};

// The format named `name` ("160K", "180K", "320K", "360K", "720K", "1.2M",
// "1.44M", "2.88M", letters in either case); null for any other.
const FloppyFormat* find_floppy_format(const std::string& name);

// The names find_floppy_format knows, separated by ", ".
std::string floppy_format_names();

class FloppyImage {
 public:
  static constexpr int kSectorBytes = 512;

  // An empty volume of `format` labelled `label` (up to 11 characters of a
  // DOS name, stored in capitals), with the serial number `serial`.
  FloppyImage(const FloppyFormat& format, const std::string& label, uint32_t serial);

  // The bytes of one cluster.
  uint32_t cluster_bytes() const;
  // The bytes a file of `size` bytes takes: whole clusters.
  uint64_t allocation(uint64_t size) const;
  // The bytes of the clusters still free.
  uint64_t free_bytes() const;
  // The bytes of the clusters of the empty volume.
  uint64_t capacity() const;

  // Puts the file `name` (a DOS name, 8.3, stored in capitals) into the
  // root folder with `data`, modified at `modified`. False, with nothing
  // changed, when its clusters or the root folder's entries are used up, or
  // the name is no DOS name or one already there.
  bool add_file(const std::string& name, const std::string& data, time_t modified);

  // The whole image.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void write_boot_sector(const std::string& label, uint32_t serial);
  void set_fat_entry(uint32_t cluster, uint32_t value);
  uint8_t* root_entry(int index);

  FloppyFormat format_;
  std::vector<uint8_t> bytes_;
  uint32_t clusters_ = 0;      // data clusters, numbered from 2
  uint32_t next_cluster_ = 2;  // the first free one: files go in a row
  int next_entry_ = 0;         // the first free root entry
  uint64_t fat_offset_ = 0;
  uint64_t root_offset_ = 0;
  uint64_t data_offset_ = 0;
};

#endif  // MAKER_FLOPPY_IMAGE_H_
