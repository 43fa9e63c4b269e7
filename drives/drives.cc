#include "drives/drives.h"
#include "rules/dos_path.h"
#include "rules/path_names.h"

#include <errno.h>
#include <string.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <fcntl.h>

#include "drives/disk_image.h"
#include "drives/folder_names.h"
#include "drives/image_disk.h"
#include "drives/tree_record.h"
#include "hostio/file_io.h"
#include "drives/host_folders.h"
#include "system/system.h"

namespace {

// Names of the environment entries that carry the layer to a child.
constexpr char kDrivePrefix[] = "DOS_DRIVE_";
constexpr char kDirectoryPrefix[] = "DOS_CWD_";
constexpr char kCurrentDrive[] = "DOS_CURRENT_DRIVE";
constexpr char kDiskChanges[] = "DOS_DISK_CHANGES";
// DOS_IMAGE_A2: the identity of drive A:'s second disk, an image, as read;
// kImageNotRead for an image not read yet, so that the child need not look
// at the file to tell what it is.
constexpr char kImagePrefix[] = "DOS_IMAGE_";
constexpr char kImageNotRead[] = "not-read";
// DOS_TREE_A2: the folders and files of that image as read (record_tree).
constexpr char kTreePrefix[] = "DOS_TREE_";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join_dos(char drive, const std::vector<std::string>& names) {
  std::string path{drive, ':', '\\'};
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) path += '\\';
    path += names[i];
  }
  return path;
}

// The real path of `path`: absolute, every symbolic link followed. Empty
// when some part of it cannot be found.
std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : "";
}

bool is_within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// True when `host`, a path spelled below `root`, stays in the real folder of
// `root` with the host's symbolic links followed: the real path of its
// longest existing part lies there, and the first missing part does not
// exist even as a link, since creating through a dangling link writes
// wherever it points.
bool stays_inside(const std::string& root, const std::string& host) {
  const std::string real_root = real_path(root);
  if (real_root.empty()) return false;
  std::string existing = host;
  std::string missing;
  std::string real = real_path(existing);
  while (real.empty()) {
    if (existing.size() <= root.size()) return false;
    missing = existing;
    const size_t slash = existing.rfind('/');
    existing.resize(slash == 0 ? 1 : slash);
    real = real_path(existing);
  }
  struct stat info;
  return is_within(real, real_root) && (missing.empty() || lstat(missing.c_str(), &info) != 0);
}

// A path's names taken one by one from a drive's root, each looked at once.
struct Walk {
  std::string host;           // the host path so far
  struct stat info;           // what is at `host`, links followed, once `known`
  bool known = false;         // `info` is set: false at the root, until needed
  bool exists = true;         // something is at `host`
  bool root_found = false;    // the root is known to be there
  bool through_link = false;  // a name so far is a symbolic link
};

// Finds `name` in the walk's folder: the entry that has it exactly, else
// the first, in byte order, that has it without regard to letter case
// (through `lookup`). Sets `found` to the host's spelling and `info` to what
// lstat finds there; false, with `found` left as it is, when none has it.
bool find_entry(FolderNames& lookup, Walk* walk, const std::string& name, std::string* found,
                struct stat* info) {
  const std::string separator = walk->host == "/" ? "" : "/";
  std::string spelling = name;
  if (lstat((walk->host + separator + name).c_str(), info) != 0) {
    if (!walk->known) {
      // Only the root is not looked at before a name is missing in it.
      if (stat(walk->host.c_str(), &walk->info) != 0) return false;
      walk->known = walk->root_found = true;
    }
    spelling = lookup.other_spelling(walk->host, walk->info, name, info);
    if (spelling.empty()) return false;
  }
  *found = spelling;
  return true;
}

// As find_entry, but a name that the entries `lookup` keeps of the folder
// lack in every letter case is missing without a look at the disk.
bool find_kept_entry(FolderNames& lookup, Walk* walk, const std::string& name,
                     std::string* found, struct stat* info) {
  return !(walk->known && lookup.lacks(walk->info, name)) &&
         find_entry(lookup, walk, name, found, info);
}

// Takes the name `part` into the walk: it becomes the host's spelling in
// the folder the walk is in, and what is there is looked at. As DOS looks a
// name up, a name that no entry has is found by the name DOS makes of it
// ("GAMES   " finds GAMES, "LONGERNAME.DIRX" finds LONGERNA.DIR); else it
// stays as given. A missing folder holds nothing, so the names after a
// missing one stay as given.
void take_name(FolderNames& lookup, Walk* walk, std::string* part) {
  struct stat info;
  std::string made;
  walk->exists = walk->exists && (find_kept_entry(lookup, walk, *part, part, &info) ||
                                  (make_dos_name(*part, &made) && made != *part &&
                                   find_kept_entry(lookup, walk, made, part, &info)));
  walk->host += (walk->host == "/" ? "" : "/") + *part;
  if (!walk->exists) return;
  walk->info = info;
  walk->known = walk->root_found = true;
  if (S_ISLNK(info.st_mode)) {
    walk->through_link = true;
    walk->exists = walk->known = stat(walk->host.c_str(), &walk->info) == 0;
  }
}

int drive_index(char letter) {
  return is_drive_letter(letter) ? std::toupper(static_cast<unsigned char>(letter)) - 'A' : -1;
}

// A host folder as a disk: names found among its entries, without regard
// to letter case, and the host's links followed only while they stay in it.
class FolderDisk : public Disk {
 public:
  explicit FolderDisk(std::string folder) : folder_(std::move(folder)) {}
  bool read_only() const override { return false; }
  std::string folder() const override { return folder_; }
  std::string label() const override { return ""; }

  // Without a link on the way the path is below the root's real folder by
  // its spelling, and the first missing name has nothing there, not even a
  // dangling link (or the caller makes it without going through one): only
  // a link needs the real paths.
  bool resolve(std::vector<std::string>* names, FolderNames* kept,
               std::string* host) const override {
    Walk walk;
    walk.host = folder_;
    for (std::string& part : *names) take_name(*kept, &walk, &part);
    struct stat info;
    if (!walk.root_found && ::stat(folder_.c_str(), &info) != 0) return false;
    if (walk.through_link && !stays_inside(folder_, walk.host)) return false;
    *host = std::move(walk.host);
    return true;
  }

  bool stat(const std::vector<std::string>&, const std::string& host,
            struct stat* info) const override {
    return ::stat(host.c_str(), info) == 0;
  }

  // Without O_NONBLOCK, opening a pipe would wait for a writer forever.
  std::unique_ptr<ByteSource> open(const std::vector<std::string>&,
                                   const std::string& host) const override {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0) {
      error = errno;
    } else if (!S_ISREG(info.st_mode)) {
      error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      error = errno;
    } else {
      return std::make_unique<FileBytes>(fd, static_cast<uint64_t>(info.st_size), true);
    }
    close(fd);
    errno = error;
    return nullptr;
  }

 private:
  std::string folder_;
};

}  // namespace

// Never cached: children and disk changes alter folders behind our back.
std::string find_host_entry(const std::string& folder, const std::string& name) {
  FolderNames lookup;
  Walk walk;
  walk.host = folder;
  std::string found = name;
  struct stat info;
  find_entry(lookup, &walk, name, &found, &info);
  return found;
}

std::string absolute_host_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  if (!path.empty() && path[0] == '/') return path;
  if (getcwd(buffer, sizeof buffer) == nullptr) return path;
  return std::string(buffer) + "/" + path;
}

namespace {


}  // namespace

bool has_drive_letter(const std::string& path) {
  return has_drive(path.data(), static_cast<int>(path.size())) && drive_index(path[0]) >= 0;
}

std::string ResolvedPath::dos() const { return join_dos(drive, names); }

bool ResolvedPath::stat(struct stat* info) const {
  if (disk == nullptr) {
    errno = ENOENT;
    return false;
  }
  return disk->stat(names, host, info);
}

std::unique_ptr<ByteSource> ResolvedPath::open() const {
  if (disk == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return disk->open(names, host);
}

const DriveLayer::Drive* DriveLayer::drive(char letter) const {
  const int index = drive_index(letter);
  if (index < 0 || drives_[index].disks.empty()) return nullptr;
  return &drives_[index];
}

const DriveLayer::Slot* DriveLayer::current_disk(char letter) const {
  const Drive* d = drive(letter);
  return d == nullptr ? nullptr : &d->disks[disk_changes_ % d->disks.size()];
}

DriveLayer::Slot DriveLayer::make_disk(const std::string& source) {
  Slot disk;
  disk.source = absolute_host_path(source);
  struct stat info;
  if (stat(disk.source.c_str(), &info) != 0) {
    // Taken as an empty folder, a mistyped disk would only show as a list
    // file or a destination not found, far from its cause.
    disk.refusal = Refusal::kMissing;
    disk.error = errno;
    return disk;
  }
  if (disk.source.find(':') != std::string::npos) {
    disk.refusal = Refusal::kColon;
    return disk;
  }
  const DiskKind kind = find_disk_kind(disk.source);
  disk.image = kind == DiskKind::kFatImage || kind == DiskKind::kCdImage;
  if (kind == DiskKind::kUnknown) disk.refusal = Refusal::kNoDisk;
  if (kind == DiskKind::kFolder) disk.disk = std::make_shared<FolderDisk>(disk.source);
  return disk;
}

void DriveLayer::map_drive(char letter, const std::vector<std::string>& disks,
                           const std::string& origin) {
  const int index = drive_index(letter);
  if (index < 0) return;
  Drive& target = drives_[index];
  target.disks.clear();
  for (const std::string& source : disks) target.disks.push_back(make_disk(source));
  target.directory.clear();
  target.origin = origin;
}

bool DriveLayer::is_mapped(char letter) const { return drive(letter) != nullptr; }

std::string DriveLayer::root(char letter) const {
  const Slot* slot = current_disk(letter);
  return slot == nullptr || slot->disk == nullptr ? "" : slot->disk->folder();
}

std::shared_ptr<const Disk> DriveLayer::disk(char letter) const {
  const Slot* slot = current_disk(letter);
  return slot == nullptr ? nullptr : slot->disk;
}

std::string DriveLayer::source(char letter) const {
  const Slot* disk = current_disk(letter);
  return disk == nullptr ? "" : disk->source;
}

std::string DriveLayer::origin(char letter) const {
  const Drive* d = drive(letter);
  return d == nullptr ? "" : d->origin;
}

bool DriveLayer::report_refusal(char letter, const Slot& disk) const {
  const std::string refused = "Cannot use " + disk.source + " as drive " + std::string{letter} + ": ";
  std::string why;
  switch (disk.refusal) {
    case Refusal::kNone:
      return false;
    case Refusal::kNoDisk:
      write_all(2, refused + "it is no folder, FAT image or CD image.\n");
      return true;
    case Refusal::kMissing:
      why = disk.error == ENOENT || disk.error == ENOTDIR ? "there is no such file or folder"
                                                          : strerror(disk.error);
      break;
    case Refusal::kColon:
      why = "its path holds a ':', which parts the disks of a drive";
      break;
  }
  const std::string how = origin(letter);
  write_all(2, refused + why + (how.empty() ? "" : " (" + how + ")") + ".\n");
  return true;
}

bool DriveLayer::insert_disks() {
  bool usable = true;
  for (int index = 0; index < 26; ++index) {
    const char letter = static_cast<char>('A' + index);
    for (const Slot& disk : drives_[index].disks) {
      if (report_refusal(letter, disk)) usable = false;
    }
  }
  if (!usable) return false;
  for (int index = 0; index < 26; ++index) {
    Drive& d = drives_[index];
    if (d.disks.empty()) continue;
    Slot& slot = d.disks[disk_changes_ % d.disks.size()];
    if (slot.disk != nullptr) continue;
    std::string error;
    // The parent has said why it could not read the image: the child reads
    // the same empty disk.
    if (slot.identity != ImageDisk::kUnreadable) {
      slot.disk = ImageDisk::open(slot.source, slot.identity, slot.tree, &error);
    }
    if (slot.disk == nullptr) {
      if (!error.empty()) write_all(2, "Cannot read disk image " + slot.source + ": " + error + "\n");
      slot.disk = ImageDisk::empty();
      usable = false;
    }
  }
  return usable;
}

void DriveLayer::change_disks() {
  ++disk_changes_;
  insert_disks();
}

std::string DriveLayer::label(char letter) const {
  const Slot* slot = current_disk(letter);
  return slot == nullptr || slot->disk == nullptr ? "" : slot->disk->label();
}

int DriveLayer::disk_count(char letter) const {
  const Drive* mapped = drive(letter);
  return mapped == nullptr ? 0 : static_cast<int>(mapped->disks.size());
}

bool DriveLayer::set_current_drive(char letter) {
  if (!is_mapped(letter)) return false;
  current_ = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return true;
}

bool DriveLayer::resolve(const std::string& dos_path, ResolvedPath* out) const {
  FolderNames for_this_path;
  return resolve(dos_path, out, &for_this_path);
}

bool DriveLayer::resolve(const std::string& dos_path, ResolvedPath* out,
                         FolderNames* folder_names) const {
  if (dos_path.find('\0') != std::string::npos) return false;
  char letter = current_;
  size_t position = 0;
  if (has_drive_letter(dos_path)) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    position = 2;
  }
  const Drive* d = drive(letter);
  if (d == nullptr) return false;

  const Slot* slot = current_disk(letter);
  if (slot->disk == nullptr) return false;
  ResolvedPath resolved;
  resolved.names = walk_dos_path(dos_path.substr(position), d->directory);
  if (!slot->disk->resolve(&resolved.names, folder_names, &resolved.host)) return false;
  resolved.drive = letter;
  resolved.read_only = slot->disk->read_only();
  resolved.disk = slot->disk;
  *out = std::move(resolved);
  return true;
}

bool DriveLayer::resolve_to_make(const std::string& dos_path, ResolvedPath* out) const {
  ResolvedPath resolved;
  if (!resolve(dos_path, &resolved) || resolved.names.empty()) return false;
  struct stat info;
  const bool present = resolved.host.empty() ? resolved.stat(&info)
                                             : lstat(resolved.host.c_str(), &info) == 0;
  if (!present) {
    std::string made;
    std::string& last = resolved.names.back();
    if (!make_dos_name(last, &made)) return false;
    if (!resolved.host.empty()) {
      resolved.host = resolved.host.substr(0, resolved.host.size() - last.size()) + made;
    }
    last = made;
  }
  *out = std::move(resolved);
  return true;
}

void DriveLayer::set_current_directory(const ResolvedPath& directory) {
  const int index = drive_index(directory.drive);
  if (index >= 0) drives_[index].directory = directory.names;
}

ResolvedPath DriveLayer::current_directory() const {
  ResolvedPath here;
  if (!resolve(std::string{current_, ':'}, &here)) resolve(std::string{current_, ':', '\\'}, &here);
  return here;
}

bool DriveLayer::to_dos_path(const std::string& host_path, std::string* dos_path) const {
  int best = -1;
  size_t best_length = 0;
  for (int index = 0; index < 26; ++index) {
    const std::string folder = root(static_cast<char>('A' + index));
    if (folder.empty()) continue;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    const bool holds = host_path == folder || host_path.compare(0, prefix.size(), prefix) == 0;
    if (holds && (best < 0 || folder.size() > best_length)) {
      best = index;
      best_length = folder.size();
    }
  }
  if (best < 0) return false;
  const std::string rest = host_path.size() > best_length ? host_path.substr(best_length) : "";
  *dos_path = join_dos(static_cast<char>('A' + best), split(rest, '/'));
  return true;
}

std::vector<std::string> DriveLayer::state_environment() const {
  std::vector<std::string> entries;
  size_t trees_size = 0;
  for (int index = 0; index < 26; ++index) {
    const Drive& d = drives_[index];
    if (d.disks.empty()) continue;
    const char letter = static_cast<char>('A' + index);
    std::string disks;
    for (size_t i = 0; i < d.disks.size(); ++i) {
      const Slot& slot = d.disks[i];
      disks += (disks.empty() ? "" : ":") + slot.source;
      const auto* image = dynamic_cast<const ImageDisk*>(slot.disk.get());
      std::string identity = image != nullptr ? image->identity() : slot.identity;
      if (identity.empty() && slot.image) identity = kImageNotRead;
      if (identity.empty()) continue;
      const std::string number = std::string{letter} + std::to_string(i + 1);
      entries.push_back(kImagePrefix + number + "=" + identity);
      const std::string& tree = image != nullptr ? image->tree() : slot.tree;
      if (tree.empty() || trees_size + tree.size() > kMaxTreeRecords) continue;
      trees_size += tree.size();
      entries.push_back(kTreePrefix + number + "=" + tree);
    }
    entries.push_back(kDrivePrefix + std::string{letter} + "=" + disks);
    entries.push_back(kDirectoryPrefix + std::string{letter} + "=" +
                      join_dos(letter, d.directory).substr(2));
  }
  entries.push_back(std::string(kDiskChanges) + "=" + std::to_string(disk_changes_));
  entries.push_back(std::string(kCurrentDrive) + "=" + std::string{current_});
  return entries;
}

bool DriveLayer::is_state_entry(const char* entry) {
  const std::string text = entry;
  for (const std::string& prefix : {std::string(kDrivePrefix), std::string(kDirectoryPrefix),
                                   std::string(kImagePrefix), std::string(kTreePrefix),
                                   std::string(kCurrentDrive) + "=",
                                   std::string(kDiskChanges) + "="}) {
    if (text.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool DriveLayer::map_drives_from_environment() {
  bool any = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* value = getenv((kDrivePrefix + std::string{letter}).c_str());
    if (value == nullptr) continue;
    const std::vector<std::string> sources = split(value, ':');
    if (sources.empty()) continue;
    Drive& d = drives_[drive_index(letter)];
    d.disks.clear();
    d.directory.clear();
    d.origin = std::string("set by ") + kDrivePrefix + letter;
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string number = std::string{letter} + std::to_string(i + 1);
      const char* identity = getenv((kImagePrefix + number).c_str());
      if (identity == nullptr) {
        d.disks.push_back(make_disk(sources[i]));
        continue;
      }
      // An image the parent read stays an image, whatever is there now: it
      // reads as the parent read it, or as an empty disk. One it has not
      // read yet is read whole once it is in its drive, as the parent would.
      Slot image;
      image.source = absolute_host_path(sources[i]);
      image.image = true;
      if (strcmp(identity, kImageNotRead) != 0) image.identity = identity;
      if (const char* tree = getenv((kTreePrefix + number).c_str())) image.tree = tree;
      d.disks.push_back(image);
    }
    any = true;
  }
  return any;
}

bool DriveLayer::load_state_environment() {
  const char* current = getenv(kCurrentDrive);
  if (current == nullptr || !is_mapped(current[0])) return false;
  if (const char* changes = getenv(kDiskChanges)) {
    disk_changes_ = static_cast<unsigned>(strtoul(changes, nullptr, 10));
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* value = getenv((kDirectoryPrefix + std::string{letter}).c_str());
    ResolvedPath directory;
    if (value != nullptr && value[0] == '\\' &&
        resolve(std::string{letter, ':'} + value, &directory)) {
      set_current_directory(directory);
    }
  }
  return set_current_drive(current[0]);
}

DriveLayer& drive_layer() {
  static DriveLayer layer;
  return layer;
}
