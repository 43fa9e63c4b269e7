// An image's folders held in memory, built from what its reader gives, and
// its files read from the image where they lie.
#include "drives/image_disk.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "drives/cd_image.h"
#include "drives/fat_image.h"
#include "drives/tree_record.h"
#include "rules/dos_path.h"
#include "rules/path_names.h"
#include "system/system.h"

namespace {

// A path of the root and 32 folders, as the readers allow.
constexpr size_t kMaxPathNames = 33;
// Device numbers of the images' disks: above any the host gives.
constexpr dev_t kImageDevices = dev_t{0xD15C} << 48;
// Each disk's device number is kImageDevices plus the next value of this counter, so no two disks
// made in one process share a device number, even when made from several threads at once.
std::atomic<dev_t> g_disks{0};

// Turns a reader's path into DOS form for messages: "GAMES/DOOM" gives "\GAMES\DOOM", and "" gives
// "\".
std::string dos_path(const std::string& path) {
  std::string dos = "\\" + path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// Splits at each '/', keeping empty names: "A/B" gives {"A", "B"}, "A/" gives {"A", ""}, and ""
// gives {""}. The loop runs while start <= size, so a trailing slash still yields its empty last
// name.
std::vector<std::string> split_names(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// True for the ELF magic or a "#!" line, the starts stat() takes to mean a file the host can run.
bool starts_as_host_program(const char* start, size_t size) {
  return (size >= 4 && memcmp(start, "\x7f" "ELF", 4) == 0) ||
         (size >= 2 && memcmp(start, "#!", 2) == 0);
}

// Appends `size` bytes at `offset` to `extents`, as a longer last piece
// when they follow it.
void append_extent(std::vector<std::pair<uint64_t, uint64_t>>* extents, uint64_t offset,
                   uint64_t size) {
  // Extends the last piece when the new one starts where it ends: (100, 50) followed by offset
  // 150, size 10 becomes (100, 60).
  if (!extents->empty() && extents->back().first + extents->back().second == offset) {
    extents->back().second += size;
  } else {
    extents->emplace_back(offset, size);
  }
}

// Keeps the data a reader gives of one file.
class FileData : public DiskVisitor {
 public:
  // Refuses every call but add_image_data, so only data pieces are kept here.
  bool add_folder(const std::string&) override { return false; }
  bool begin_file(const std::string&) override { return false; }
  bool add_image_data(const ByteSource&, uint64_t offset, size_t size) override {
    append_extent(&extents, offset, size);
    return true;
  }
  bool end_file(time_t) override { return false; }
  bool add_link(const std::string&, const std::string&) override { return false; }
  std::vector<std::pair<uint64_t, uint64_t>> extents;
};

// Builds the tree of an image from what its reader gives. A name that is no
// plain name or lies too deep, and a second entry of a name in a folder,
// are refused.
class TreeBuilder : public DiskVisitor {
 public:
  // The root is number 1; every added entry takes the next number, so entries are numbered in the
  // order the reader gives them.
  explicit TreeBuilder(ImageEntry* root) : root_(root) { root_->number = ++numbers_; }

  bool add_folder(const std::string& path) override {
    ImageEntry* folder = add(path, true);
    return folder != nullptr;
  }
  bool begin_file(const std::string& path) override {
    file_ = add(path, false);
    return file_ != nullptr;
  }
  // Called only between begin_file and end_file, while file_ points at the file being read.
  bool add_image_data(const ByteSource&, uint64_t offset, size_t size) override {
    append_extent(&file_->extents, offset, size);
    file_->size += size;
    return true;
  }
  // Keeps only the first cluster and the size of the directory entry; the chain is walked, and
  // extents filled, by find_data when the file is first read.
  bool add_chain(uint32_t first_cluster, uint32_t size) override {
    file_->first_cluster = first_cluster;
    file_->size = size;
    file_->chain_unread = true;
    return true;
  }
  // Clears file_, so data given before the next begin_file has no file to go to.
  bool end_file(time_t modified) override {
    file_->modified = modified;
    file_ = nullptr;
    return true;
  }
  // The target is looked up before the link is added, so a link to itself finds nothing. The copy
  // takes the original's pieces, or its unread chain, which it then walks on its own first read.
  bool add_link(const std::string& path, const std::string& target) override {
    const ImageEntry* original = find(target);
    ImageEntry* copy = add(path, false);
    if (copy == nullptr) return false;
    if (original == nullptr || original->folder) {
      error = "the entry " + dos_path(path) + " is linked to no file";
      return false;
    }
    copy->size = original->size;
    copy->modified = original->modified;
    copy->extents = original->extents;
    copy->chain_unread = original->chain_unread;
    copy->first_cluster = original->first_cluster;
    return true;
  }

 private:
  // A name below a file finds nothing, since a file's index is empty.
  const ImageEntry* find(const std::string& path) const {
    const ImageEntry* entry = root_;
    for (const std::string& name : split_names(path)) {
      entry = entry->child(name);
      if (entry == nullptr) return nullptr;
    }
    return entry;
  }

  // Adds the entry `path` below folders already given.
  ImageEntry* add(const std::string& path, bool folder) {
    const std::vector<std::string> names = split_names(path);
    // At most kMaxPathNames names, the entry's own included: 33 names in all.
    if (names.size() > kMaxPathNames) {
      error = "the name " + dos_path(path) + " is no DOS path";
      return nullptr;
    }
    ImageEntry* parent = root_;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (!is_plain_name(name.data(), static_cast<int>(name.size()))) {
        error = "the name " + dos_path(path) + " is no DOS path";
        return nullptr;
      }
      const ImageEntry* existing = parent->child(name);
      // Every name but the last must be a folder already given, since readers give a folder before
      // what it holds.
      if (i + 1 < names.size()) {
        if (existing == nullptr || !existing->folder) {
          error = "the folder of " + dos_path(path) + " is not on the disk";
          return nullptr;
        }
        // The builder owns the tree through root_; child() only hands back const pointers.
        parent = const_cast<ImageEntry*>(existing);
        continue;
      }
      // Names are compared folded, so "readme.txt" and "README.TXT" in one folder count as two
      // entries of one name.
      if (existing != nullptr) {
        const size_t slash = path.rfind('/');
        // The message names the parent folder; an entry at the top names "\".
        error = "the folder " + dos_path(slash == std::string::npos ? "" : path.substr(0, slash)) +
                " holds two entries named " + name;
        return nullptr;
      }
    }
    auto entry = std::make_unique<ImageEntry>();
    entry->name = names.back();
    entry->folder = folder;
    entry->number = ++numbers_;
    ImageEntry* added = entry.get();
    // index finds names by folded() form, and children keeps the reader's order, which record_tree
    // writes out.
    parent->index.emplace(ImageEntry::folded(added->name), added);
    parent->children.push_back(std::move(entry));
    return added;
  }

  ImageEntry* root_;
  ImageEntry* file_ = nullptr;
  ino_t numbers_ = 0;
};

// The host file `info` describes, as identity() writes it.
std::string identity_of(const struct stat& info) {
  // Any change to the file's size, modification time or change time gives a different string, so a
  // child's expected identity no longer matches.
  return std::to_string(info.st_dev) + "." + std::to_string(info.st_ino) + "." +
         std::to_string(info.st_size) + "." + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + "." + std::to_string(info.st_ctim.tv_sec) + "." +
         std::to_string(info.st_ctim.tv_nsec);
}

// A file of an image: its pieces of the image's data, read in place. It
// keeps the disk, whose descriptor it reads, for its own life.
class ImageFile : public ByteSource {
 public:
  // disk_ keeps the disk alive, so data_ and entry_, which refer into it, stay valid while this
  // file is held.
  ImageFile(std::shared_ptr<const ImageDisk> disk, const ByteSource& data, const ImageEntry& entry)
      : disk_(std::move(disk)), data_(data), entry_(entry) {}
  uint64_t size() const override { return entry_.size; }
  bool read(uint64_t offset, void* out, size_t count) const override {
    return each_piece(offset, count, [&](uint64_t at, uint64_t length) {
      // Each piece is written right after the previous one in `out`.
      const bool read = data_.read(at, out, static_cast<size_t>(length));
      out = static_cast<char*>(out) + length;
      return read;
    });
  }
  bool copy_to(int fd, uint64_t offset, uint64_t count) const override {
    return each_piece(offset, count,
                      [&](uint64_t at, uint64_t length) { return data_.copy_to(fd, at, length); });
  }

 private:
  // Calls `piece` with the offset in the image's data and the length of each
  // piece of [offset, offset + count) of the file, in order.
  template <typename Piece>
  bool each_piece(uint64_t offset, uint64_t count, Piece piece) const {
    // Written without adding offset and count, so no overflow: for a file of size 100, offset 90
    // with count 20 fails with EIO.
    if (offset > entry_.size || count > entry_.size - offset) {
      errno = EIO;
      return false;
    }
    // With pieces (1000, 50) and (5000, 50), offset 60 and count 20: the first piece is skipped,
    // leaving offset 10, and piece(5010, 20) is called.
    for (const auto& [start, length] : entry_.extents) {
      if (count == 0) break;
      if (offset >= length) {
        offset -= length;
        continue;
      }
      const uint64_t taken = std::min(count, length - offset);
      if (!piece(start + offset, taken)) return false;
      offset = 0;
      count -= taken;
    }
    return true;
  }

  std::shared_ptr<const ImageDisk> disk_;
  const ByteSource& data_;
  const ImageEntry& entry_;
};

}  // namespace

std::string ImageEntry::folded(const std::string& text) {
  std::string key = text;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

const ImageEntry* ImageEntry::child(const std::string& wanted) const {
  const auto found = index.find(folded(wanted));
  return found == index.end() ? nullptr : found->second;
}

// Every disk gets its own device number, so (device, inode) pairs from different images never
// collide.
ImageDisk::ImageDisk() : root_(std::make_unique<ImageEntry>()), device_(kImageDevices + ++g_disks) {
  root_->folder = true;
}

std::shared_ptr<ImageDisk> ImageDisk::empty() {
  std::shared_ptr<ImageDisk> disk(new ImageDisk());
  // No image is opened, so this disk has no entries and no file descriptor.
  disk->identity_ = kUnreadable;
  return disk;
}

std::shared_ptr<ImageDisk> ImageDisk::open(const std::string& path, const std::string& expected,
                                           const std::string& tree, std::string* error) {
  std::shared_ptr<ImageDisk> disk(new ImageDisk());
  uint64_t size = 0;
  struct stat info;
  const int fd = open_image_file(path, &size, &info, error);
  if (fd < 0) return nullptr;
  disk->image_ = std::make_unique<FileBytes>(fd, size, true);
  disk->identity_ = identity_of(info);
  disk->image_modified_ = info.st_mtim.tv_sec;
  // The identity is checked on the opened descriptor's stat, before anything is read.
  if (!expected.empty() && expected != disk->identity_) {
    *error = "it is no longer the image the program that started this one read";
    return nullptr;
  }
  // When the parent's tree cannot be taken, the folders are read from the image as for a fresh
  // open.
  if (!expected.empty() && disk->take_tree(tree)) return disk;
  TreeBuilder builder(disk->root_.get());
  CdLayout layout;
  bool read;
  if (find_cd_layout(*disk->image_, &layout)) {
    disk->kind_ = DiskKind::kCdImage;
    disk->sectors_ = cd_data_sectors(*disk->image_, layout);
    read = read_cd_image(*disk->sectors_, &builder, &disk->label_, error);
  } else if ((disk->fat_ = FatVolume::open(*disk->image_, error)) != nullptr) {
    disk->kind_ = DiskKind::kFatImage;
    // The last argument is true only when no identity is expected; the header says a FAT chain is
    // read when the file is first read if an identity is expected.
    read = disk->fat_->read(&builder, &disk->label_, error, expected.empty());
  } else {
    if (error->empty()) *error = "neither a FAT nor a CD image";
    read = false;
  }
  // The builder's refusal is reported only when the reader gave no message of its own.
  if (!read && error->empty()) *error = builder.error;
  if (!read) return nullptr;
  // tree_ is empty when the record would be too long or a FAT chain is still unread, so nothing is
  // handed down.
  disk->tree_ = record_tree(disk->identity_, disk->kind_, disk->label_, *disk->root_);
  return disk;
}

// The header's identity must equal this file's identity, so a record of another image or of an
// older state of this one is refused.
bool ImageDisk::take_tree(const std::string& record) {
  TreeHeader header;
  if (!read_tree_header(record, &header) || header.identity != identity_) return false;
  if (header.kind == DiskKind::kCdImage) {
    CdLayout layout;
    if (!find_cd_layout(*image_, &layout)) return false;
    sectors_ = cd_data_sectors(*image_, layout);
  }
  TreeBuilder builder(root_.get());
  // data() is taken after sectors_ is set, so a CD's pieces are checked against its data sectors
  // rather than the raw image.
  if (!replay_tree(record, header, data(), &builder)) {
    // The partly built tree and the sectors are dropped, so open() reads the image into a clean
    // root.
    root_ = std::make_unique<ImageEntry>();
    root_->folder = true;
    sectors_.reset();
    return false;
  }
  kind_ = header.kind;
  label_ = header.label;
  tree_ = record;
  return true;
}

// Replaces each name with the image's spelling, found first by folded name, then by the name
// make_dos_name makes of it. After a name that is missing or is a file, the rest stay as given.
// host is left empty, and the result is always true.
bool ImageDisk::resolve(std::vector<std::string>* names, FolderNames*, std::string* host) const {
  host->clear();
  const ImageEntry* folder = root_.get();
  for (std::string& name : *names) {
    const ImageEntry* found = folder == nullptr ? nullptr : folder->child(name);
    std::string made;
    if (found == nullptr && folder != nullptr && make_dos_name(name, &made) && made != name) {
      found = folder->child(made);
    }
    if (found != nullptr) name = found->name;
    folder = found != nullptr && found->folder ? found : nullptr;
  }
  return true;
}

const ImageEntry* ImageDisk::find(const std::vector<std::string>& names) const {
  const ImageEntry* entry = root_.get();
  for (const std::string& name : names) {
    // A name below a file finds nothing.
    entry = entry->folder ? entry->child(name) : nullptr;
    if (entry == nullptr) return nullptr;
  }
  return entry;
}

bool ImageDisk::find_data(const std::vector<std::string>& names, const ImageEntry& entry) const {
  // extents and chain_unread are mutable, so a const disk can fill them when the file is first
  // read; the joined path is passed to read_chain.
  if (!entry.chain_unread) return true;
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  FileData data;
  std::string error;
  if (!fat_->read_chain(entry.first_cluster, static_cast<uint32_t>(entry.size), path, &data,
                       &error)) {
    errno = EIO;
    return false;
  }
  entry.extents = std::move(data.extents);
  entry.chain_unread = false;
  return true;
}

// A file's mode is read-only; a host program's may be run, as a folder's
// files would be when they can.
bool ImageDisk::stat(const std::vector<std::string>& names, const std::string&,
                     struct stat* info) const {
  const ImageEntry* entry = find(names);
  if (entry == nullptr) {
    errno = ENOENT;
    return false;
  }
  *info = {};
  info->st_dev = device_;
  info->st_ino = entry->number;
  info->st_nlink = 1;
  info->st_uid = getuid();
  info->st_gid = getgid();
  info->st_size = static_cast<off_t>(entry->size);
  info->st_blksize = 4096;
  // 512-byte blocks, rounded up: a size of 1000 gives 2.
  info->st_blocks = static_cast<blkcnt_t>((entry->size + 511) / 512);
  // An entry without its own time takes the image file's modification time.
  const time_t modified = entry->modified >= 0 ? entry->modified : image_modified_;
  info->st_atim.tv_sec = info->st_mtim.tv_sec = info->st_ctim.tv_sec = modified;
  if (entry->folder) {
    info->st_mode = S_IFDIR | 0555;
    return true;
  }
  char start[4];
  // Reads at most the first 4 bytes; an empty file reads none and is never marked as one that can
  // run.
  const size_t count = static_cast<size_t>(std::min<uint64_t>(entry->size, sizeof start));
  // Getting the mode can walk a FAT chain. A chain or read that fails gives mode 0444 rather than
  // a failed stat.
  const bool runs = find_data(names, *entry) &&
                    ImageFile(shared_from_this(), data(), *entry).read(0, start, count) &&
                    starts_as_host_program(start, count);
  info->st_mode = S_IFREG | (runs ? 0555 : 0444);
  return true;
}

std::unique_ptr<ByteSource> ImageDisk::open(const std::vector<std::string>& names,
                                            const std::string&) const {
  const ImageEntry* entry = find(names);
  if (entry == nullptr || entry->folder) {
    // A missing entry gives ENOENT, a folder gives EISDIR.
    errno = entry == nullptr ? ENOENT : EISDIR;
    return nullptr;
  }
  if (!find_data(names, *entry)) return nullptr;
  return std::make_unique<ImageFile>(shared_from_this(), data(), *entry);
}
