// Disk images as DOS disks: FAT12 and FAT16 images (floppies of every
// standard size, hard disks behind a partition table) and CD images (ISO
// 9660, or .bin with 2352-byte sectors). An image is told by its content,
// never by its name, and is read whole into a private read-only folder when
// it is put into its drive; the drive layer then reads that folder.
#ifndef DRIVES_DISK_IMAGE_H_
#define DRIVES_DISK_IMAGE_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>

// The bytes of an image, read at any offset.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads `count` bytes at `offset` into `out`; false when they are not all
  // there (past the end, or a read error).
  virtual bool read(uint64_t offset, void* out, size_t count) const = 0;
  // Writes `count` bytes at `offset` to the descriptor `fd`; false, with
  // errno set, when they could not all be read or written.
  virtual bool copy_to(int fd, uint64_t offset, size_t count) const;
};

// An image file's bytes through an open descriptor, which it does not own.
class FileBytes : public ByteSource {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t count) const override;
  // In the kernel, without a buffer of ours.
  bool copy_to(int fd, uint64_t offset, size_t count) const override;

 private:
  int fd_;
  uint64_t size_;
};

// Bytes held in memory, which it does not own.
class MemoryBytes : public ByteSource {
 public:
  MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t count) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Receives the folders and files of a disk. A path is the names from the
// root joined by '/'; a file's folders may come after it. A file's data
// comes as bytes, or as a part of the image (which lies within it). A false
// return stops the reading; the visitor has then set `error`.
class DiskVisitor {
 public:
  virtual ~DiskVisitor() = default;
  virtual bool add_folder(const std::string& path) = 0;
  virtual bool begin_file(const std::string& path) = 0;
  virtual bool add_data(const char* data, size_t size) = 0;
  virtual bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) = 0;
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

// Reads the FAT or CD image `image` into a new folder below this process's
// private folder, which is made on first use and removed with all it holds
// when the program ends, also by a signal. The folder and its files are
// read-only; files named *.EXE or *.COM may be run. Sets `folder` and
// `label` (the volume label, empty when the disk has none). The image is
// opened and its kind told as find_disk_kind does, so an image that has
// become something else since (a FIFO, a folder, a device) fails at once. On
// failure it writes a line naming the image and the damage (or what the file
// is) to standard error, leaves `folder` an empty folder, and returns false.
bool insert_disk_image(const std::string& image, std::string* folder, std::string* label);

// The text of a volume label field: control bytes left out, trailing
// blanks dropped.
std::string label_text(const uint8_t* bytes, size_t size);

#endif  // DRIVES_DISK_IMAGE_H_
