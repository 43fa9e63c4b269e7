// A FAT or CD image as a disk, read in place: putting it into its drive
// reads its folders and where each file's data lies, and no file's data;
// a file is read from the image's own bytes when a program reads it.
#ifndef DRIVES_IMAGE_DISK_H_
#define DRIVES_IMAGE_DISK_H_

#include <time.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "drives/disk.h"
#include "drives/disk_image.h"
#include "drives/fat_image.h"

// A folder or file of an image.
struct ImageEntry {
  std::string name;     // the 8.3 name, as the image spells it
  bool folder = false;
  uint64_t size = 0;    // of a file
  time_t modified = -1;  // -1 when the image does not tell
  ino_t number = 0;     // unique on its disk
  // A file's data: pieces (offset, length) of the image's data, in order;
  // for a FAT file read unwalked (see ImageDisk::open), found when the file
  // is first read, from its first cluster.
  mutable std::vector<std::pair<uint64_t, uint64_t>> extents;
  mutable bool chain_unread = false;
  uint32_t first_cluster = 0;
  std::vector<std::unique_ptr<ImageEntry>> children;  // of a folder, in the image's order
  std::unordered_map<std::string, ImageEntry*> index;  // the children by folded()

  // The child named `wanted` without regard to letter case; null when none is.
  const ImageEntry* child(const std::string& wanted) const;
  // `text` in capitals, as DOS compares names (ASCII letters only).
  static std::string folded(const std::string& text);
};

class ImageDisk : public Disk, public std::enable_shared_from_this<ImageDisk> {
 public:
  // Opens the FAT or CD image file `path` and reads its folders. The file is
  // opened without blocking and its kind told on the descriptor, as
  // find_disk_kind does, so an image that has become something else (a
  // FIFO, a folder, a device) fails at once. When `expected` is not empty,
  // the file must be the one it names (see identity()), whose chains a
  // parent found sound: its folders are then taken from `tree`, the
  // parent's tree() of it, when that is of this very file (its identity)
  // and sound (see replay_tree); else they are read, and a FAT file's chain
  // only when the file is first read. Null, with `error`
  // naming the damage or what the file is, when it cannot be read; the
  // readers' refusals hold, and so do these: a name that is no DOS name or
  // lies more than 32 folders deep, two entries of one name in a folder.
  static std::shared_ptr<ImageDisk> open(const std::string& path, const std::string& expected,
                                         const std::string& tree, std::string* error);

  // A disk that holds nothing, for an image that cannot be read; its
  // identity is kUnreadable.
  static std::shared_ptr<ImageDisk> empty();
  static constexpr char kUnreadable[] = "unreadable";

  // Which file this is, on the host, and as it was when read: its device,
  // inode, size and times of change, as text for the environment, so that a
  // child reads the same disk or none.
  const std::string& identity() const { return identity_; }

  // The record of its tree for a child (see record_tree); empty when there
  // is none to hand down.
  const std::string& tree() const { return tree_; }

  // The image file, open for reading, and what it holds.
  int fd() const { return image_ ? image_->fd() : -1; }
  DiskKind kind() const { return kind_; }
  uint64_t image_size() const { return image_ ? image_->size() : 0; }

  const ImageEntry& root() const { return *root_; }

  bool read_only() const override { return true; }
  std::string folder() const override { return ""; }
  std::string label() const override { return label_; }
  bool resolve(std::vector<std::string>* names, FolderNames* kept,
               std::string* host) const override;
  bool stat(const std::vector<std::string>& names, const std::string& host,
            struct stat* info) const override;
  std::unique_ptr<ByteSource> open(const std::vector<std::string>& names,
                                   const std::string& host) const override;

 private:
  ImageDisk();
  // Takes the folders and files from `record`, a parent's tree() of this
  // image; false, with nothing taken, when it is not of this image or not
  // sound.
  bool take_tree(const std::string& record);
  // The entry at the resolved `names`; null when none is.
  const ImageEntry* find(const std::vector<std::string>& names) const;
  // Finds the data of `entry` at `names` when its chain is still unread;
  // false, with errno set, when it cannot be read.
  bool find_data(const std::vector<std::string>& names, const ImageEntry& entry) const;
  // The bytes of the image's data: the image, or a CD's data sectors.
  const ByteSource& data() const { return sectors_ ? *sectors_ : *image_; }

  std::unique_ptr<FileBytes> image_;
  std::unique_ptr<ByteSource> sectors_;  // a CD's data sectors; null for FAT
  std::unique_ptr<FatVolume> fat_;  // a FAT image's volume, for the chains read late
  DiskKind kind_ = DiskKind::kUnknown;
  std::unique_ptr<ImageEntry> root_;
  std::string label_;
  std::string identity_;
  std::string tree_;
  time_t image_modified_ = 0;  // the image file's: of an entry without a time
  dev_t device_;  // a device number no host file system has
};

#endif  // DRIVES_IMAGE_DISK_H_
