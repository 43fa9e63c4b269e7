// Disk images as DOS disks: FAT12 and FAT16 images (floppies of every
// standard size, hard disks behind a partition table) and CD images (ISO
// 9660, or .bin with 2352-byte sectors), told by their content, never by
// their name; and what their readers give.
#ifndef DRIVES_DISK_IMAGE_H_
#define DRIVES_DISK_IMAGE_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "hostio/byte_source.h"

// Receives the folders and files of a disk image. A path is the names from
// the root joined by '/', a folder given before what it holds. A file's
// data comes as parts of the image (which lie within it), in order. A
// false return stops the reading; the visitor has then set `error`.
class DiskVisitor {
 public:
  virtual ~DiskVisitor() = default;
  virtual bool add_folder(const std::string& path) = 0;
  virtual bool begin_file(const std::string& path) = 0;
  virtual bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) = 0;
  // In place of the data of a FAT file (see read_fat_image): its chain,
  // unread. Refused unless a visitor takes it.
  virtual bool add_chain(uint32_t first_cluster, uint32_t size) {
    (void)first_cluster;
    (void)size;
    error = "a file's chain was not read";
    return false;
  }
  // The file begun last is complete; `modified` is its time of
  // modification, or -1 when the disk does not tell it.
  virtual bool end_file(time_t modified) = 0;
  // A second name `path` for the file already given at `target`.
  virtual bool add_link(const std::string& path, const std::string& target) = 0;
  std::string error;
};

enum class DiskKind {
  kFolder,    // a host folder, or a path where nothing is
  kFatImage,  // a FAT12 or FAT16 image
  kCdImage,   // ISO 9660, plain or in 2352-byte sectors
  kUnknown,   // a file that is none of them, or one that cannot be read
};

// What `host_path` holds, told from its content. Only a regular file or a
// block device is read, told on the open descriptor; the open does not wait
// for a FIFO or a device.
DiskKind find_disk_kind(const std::string& host_path);

// Opens the image file `path` for reading and sets `size`, and `info` to
// what fstat says of it. Its kind is told
// on the open descriptor, a regular file or a block device, so that what the
// path has become since it was last looked at (a disk is changed long after
// the start) is never read; the open itself does not wait for a FIFO's
// writer or a device. Returns the descriptor, or -1 with `error` set.
int open_image_file(const std::string& path, uint64_t* size, struct stat* info,
                    std::string* error);

// The text of a volume label field: control bytes left out, trailing
// blanks dropped.
std::string label_text(const uint8_t* bytes, size_t size);

#endif  // DRIVES_DISK_IMAGE_H_
