// Disk images for the tests: FAT images made with mtools, CD images with
// genisoimage, and the byte patches that make them hostile.
#ifndef TESTS_IMAGES_H_
#define TESTS_IMAGES_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tests/harness.h"

// Files of a disk: the path on the disk ("SUB/DEEP.DAT") and the content.
using DiskFiles = std::map<std::string, std::string>;

// Makes the FAT image `image` (a path in the sandbox) with mformat and the
// `format` options, the volume label `label`, and `files` copied on with
// mmd and mcopy in their order. False, with `error` set, on failure.
bool make_fat_image(const Sandbox& sandbox, const std::string& image,
                    const std::vector<std::string>& format, const std::string& label,
                    const DiskFiles& files, std::string* error);

// Makes the ISO 9660 image `image` (a path in the sandbox) of `files` with
// the volume label `label`, with Joliet and Rock Ridge names too. False,
// with `error` set, on failure.
bool make_iso_image(const Sandbox& sandbox, const std::string& image, const std::string& label,
                    const DiskFiles& files, std::string* error);

// The offset in the ISO image `iso` of the folder entry whose primary name
// is `name` ("README.TXT;1", "SUB"); npos when there is none.
size_t iso_entry(const std::string& iso, const std::string& name);

// Sets the both-endian 32-bit field at `offset` of `iso` (an entry's extent
// at +2, its size at +10) to `value`.
void set_iso_number(std::string* iso, size_t offset, uint32_t value);

// The ISO image `iso` in raw 2352-byte sectors of mode 1 or of mode 2 form 1.
std::string raw_cd_sectors(const std::string& iso, int mode);

// The clusters of the volume write_big_folder_image makes.
constexpr uint32_t kBigFolderVolumeClusters = 32768;

// Writes the image file `path`: a FAT16 volume of kBigFolderVolumeClusters
// clusters of 64 KiB (2 GiB, written sparse) whose root holds the folder BIG
// alone, on a chain of the first `clusters` clusters. A cluster holds 2048
// folder entries.
void write_big_folder_image(const std::string& path, uint32_t clusters);

// A 1.44 MB FAT12 image in memory, with the layout mformat gives it.
class Floppy {
 public:
  explicit Floppy(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string& bytes() { return bytes_; }

  // The offset of the entry named `name` ("LONG    DAT") in the root, or
  // in the folder whose first cluster is `folder`.
  size_t entry(const std::string& name, uint16_t folder = 0) const;
  uint16_t first_cluster(size_t entry) const;
  void set_first_cluster(size_t entry, uint16_t cluster);
  void set_size(size_t entry, uint32_t size);
  uint16_t fat(uint16_t cluster) const;
  // Sets the entry in both FATs.
  void set_fat(uint16_t cluster, uint16_t value);
  size_t cluster_offset(uint16_t cluster) const;

 private:
  std::string bytes_;
};

#endif  // TESTS_IMAGES_H_
