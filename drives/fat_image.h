// A read-only reader of FAT12 and FAT16 images. It trusts nothing in the
// image: every offset is checked against the image's size, each cluster is
// read at most once, so the work is bounded by the image, and damage ends
// the reading with a message that names the file or folder.
#ifndef DRIVES_FAT_IMAGE_H_
#define DRIVES_FAT_IMAGE_H_

#include <memory>
#include <string>

#include "drives/disk_image.h"

// True when `image` holds a FAT12 or FAT16 volume: a boot sector with a
// plausible BPB (no 0x55AA signature needed), a partition table (with the
// signature) whose first FAT partition has one, or an old floppy without a
// BPB whose media byte, first in its FAT, names a standard format.
bool is_fat_image(const ByteSource& image);

// Gives every folder and file of the FAT volume in `image` to `visitor`,
// each folder before what it holds, with the 8.3 short names (long-name,
// deleted and volume-label entries are skipped), and sets `label` to the
// volume label. False, with `error` set, when the image is no FAT volume,
// when the visitor stops, or at the first damage: a cluster chain that loops,
// leaves the disk, runs into a free or bad cluster, crosses another file's
// chain or ends before the file's size; a folder that leads back into one
// already read, or whose chain holds more than 65,536 entries (refused
// before more is read, so that a folder costs at most 2 MiB of memory);
// folders nested more than 32 deep; a name DOS cannot hold; anything that
// lies past the end of the image.
// Without `walk_chains`, each file's first cluster and size go to the
// visitor's add_chain in place of its data, and no file's chain is read
// (see read_fat_chain): for an image whose chains were found sound before,
// and is still the same file.
bool read_fat_image(const ByteSource& image, DiskVisitor* visitor, std::string* label,
                    std::string* error, bool walk_chains = true);

// A FAT volume of an image, its boot sector and FAT read once, for reading
// its folders and then, as files are opened, the chains left unread.
class FatVolume {
 public:
  // The volume of `image`, which must outlive it, with its FAT read; null
  // when the image holds no FAT volume (`error` then empty) or its FAT lies
  // past the image's end (`error` says so).
  static std::unique_ptr<FatVolume> open(const ByteSource& image, std::string* error);
  ~FatVolume();
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  // As read_fat_image; once per volume, as the clusters it reads stay
  // taken (a chain read later must not cross them).
  bool read(DiskVisitor* visitor, std::string* label, std::string* error, bool walk_chains);

  // Gives the data of the file `path` of `size` bytes whose chain starts at
  // `first_cluster` to the visitor, as read() does, with the same refusals
  // of a chain; a cluster that a chain read before holds is refused.
  bool read_chain(uint32_t first_cluster, uint32_t size, const std::string& path,
                  DiskVisitor* visitor, std::string* error);

  // The volume's layout, FAT and the clusters read so far; the reader's own.
  struct State;

 private:
  FatVolume();
  std::unique_ptr<State> state_;
};

#endif  // DRIVES_FAT_IMAGE_H_
