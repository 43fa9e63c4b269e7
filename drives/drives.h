// The DOS drive layer: drive letters mapped to disks (host folders, and FAT
// and CD images read in place), a current drive and a current directory per
// drive, and the one resolver that turns DOS paths into places on those
// disks. Every file operation of the installer, the command interpreter and
// the archive programs goes through it.
#ifndef DRIVES_DRIVES_H_
#define DRIVES_DRIVES_H_

#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "drives/disk.h"

class FolderNames;

// A DOS path resolved against the drive layer.
struct ResolvedPath {
  char drive = 0;                  // 'A' to 'Z'
  std::vector<std::string> names;  // below the root; the disk's spelling where an entry exists
  std::string host;                // the host path on a folder; empty on an image
  bool read_only = false;          // on a disk image: nothing may be written there
  std::shared_ptr<const Disk> disk;  // the disk it was resolved on

  // "A:\" or "A:\DIR\NAME".
  std::string dos() const;

  // What is there, links followed; false, with errno set, when nothing is.
  bool stat(struct stat* info) const;

  // The bytes of the plain file there, read where they lie (on an image,
  // from the image); null, with errno set, when there is none (see
  // Disk::open).
  std::unique_ptr<ByteSource> open() const;
};

class DriveLayer {
 public:
  // Puts the disks `disks` into drive `letter` ('A' to 'Z'): host folders,
  // or FAT or CD image files, told by their content. The first is the disk
  // in the drive now. Later calls replace the mapping. An image is read only
  // once insert_disks() puts it in. `origin` tells the user how the drive
  // came to be mapped ("set by DOS_DRIVE_A"), in messages about it.
  void map_drive(char letter, const std::vector<std::string>& disks,
                 const std::string& origin = "");
  bool is_mapped(char letter) const;

  // The host folder of the disk in the drive now; empty when not mapped or
  // when the disk is an image.
  std::string root(char letter) const;

  // The disk in the drive now, once inserted; null when there is none.
  std::shared_ptr<const Disk> disk(char letter) const;

  // The disk in the drive now as it was mapped (the host folder or the
  // image file, made absolute), and how the drive came to be mapped; both
  // empty when it is not mapped.
  std::string source(char letter) const;
  std::string origin(char letter) const;

  // Makes the disk now in each drive readable: an image's folders are read
  // (ImageDisk::open) the first time it is in its drive. False, after a
  // message on standard error, when a
  // mapped path (any disk of a changer) names nothing, is no folder, FAT
  // image or CD image, or holds a ':', which would split it in two in the
  // state handed to children; or when an image now in its drive cannot be
  // read, which then reads as an empty disk.
  bool insert_disks();

  // Puts the next disk into every drive that has several (cyclically), and
  // inserts it. An image that cannot be read then, also one that has become
  // no file since the start, reads as an empty disk after its message on
  // standard error.
  void change_disks();

  // The volume label of the disk in the drive now: an image's, else empty.
  std::string label(char letter) const;

  // How many disks the drive holds in turn (change_disks puts in the
  // next): those of its changer, 1 for a drive of one disk, 0 when it is
  // not mapped.
  int disk_count(char letter) const;

  // The current drive, 0 before one is set. Setting fails for an unmapped
  // drive and leaves the current one.
  char current_drive() const { return current_; }
  bool set_current_drive(char letter);

  // Resolves `dos_path`: an optional drive letter and colon, `\` or `/` as
  // separators, relative to the drive's current directory unless it starts at
  // the root. `.` and `..` are resolved by name and never climb above the
  // root. Each name is matched against the disk's entries (a host folder's,
  // or the folders of an image, read when it was put in) exactly first,
  // then without regard to letter case, then as the name DOS makes of it
  // (make_dos_name: "GAMES   " finds GAMES, as on DOS); a name with no
  // match is kept as given (a file or folder to create). Fails for an
  // unmapped or missing drive, for a path holding a NUL byte, and for a
  // path that leaves the drive's folder through the host's symbolic links:
  // the real path of its longest existing part must be that folder or below
  // it, and no part may be a dangling link. Links that stay inside the
  // folder are followed. `out` is changed only on success. Each host folder
  // is read afresh for this path alone: children and disk changes alter
  // folders between resolutions.
  bool resolve(const std::string& dos_path, ResolvedPath* out) const;

  // Resolves `dos_path` as above, keeping the folders read in `folder_names`
  // (see FolderNames), for a caller that owns the folders it resolves into
  // and records there what it makes (an extraction): each folder is read
  // once rather than at every name, and a name that the kept entries of
  // its folder lack in every letter case is missing without a look at the
  // disk. Such a caller makes only the first missing name of a path, and
  // only in ways that never go through what another program may have put
  // there meanwhile: a rename over it, a new folder, a new file that must
  // not exist. Every name that an entry has is looked at on the disk as
  // above: its link followed, and refused when it leads out.
  bool resolve(const std::string& dos_path, ResolvedPath* out, FolderNames* folder_names) const;

  // Resolves `dos_path` as resolve does, for a file or folder to be made
  // under its last name: a last name that no entry has becomes the name DOS
  // makes of it (make_dos_name: "GAMES   " is made as GAMES). False also
  // when DOS refuses that name ("BAD|NAME") and for a drive's root.
  bool resolve_to_make(const std::string& dos_path, ResolvedPath* out) const;

  // Makes `directory` the current directory of its drive.
  void set_current_directory(const ResolvedPath& directory);

  // The current directory of the current drive, resolved; the drive's root
  // when that directory no longer resolves (it has become a link that leaves
  // the drive, for one). Empty before a current drive is set.
  ResolvedPath current_directory() const;

  // The DOS path of a host path held by a mapped drive (the drive with the
  // deepest folder, then the lowest letter). False when no drive holds it.
  bool to_dos_path(const std::string& host_path, std::string* dos_path) const;

  // Environment entries that hand the whole layer to a child: the drive map,
  // the identity of each image read so far (so that the child reads the
  // same image or none) with the tree of its folders (so that the child
  // need not read them again), the disks changed so far, the current drive
  // and directories.
  std::vector<std::string> state_environment() const;

  // True when the environment entry "NAME=VALUE" is one that
  // state_environment() writes.
  static bool is_state_entry(const char* entry);

  // Takes back a state written by state_environment() from the environment;
  // false when the environment holds no such state.
  bool load_state_environment();

  // Maps the drives named by DOS_DRIVE_A to DOS_DRIVE_Z (several disks
  // separated by ':' make a disk changer). An image that a parent read is
  // read only when it is still the file the parent read (its identity,
  // handed down); else it reads as an empty disk after a message. False when
  // none is set.
  bool map_drives_from_environment();

 private:
  // Why a mapped path cannot be a disk.
  enum class Refusal {
    kNone,
    kMissing,  // nothing can be found there (`error` tells why)
    kNoDisk,   // a file that is no disk
    kColon,    // a ':' in the path, which the drive variables take as a separator
  };
  struct Slot {
    std::string source;  // the host folder or image file as mapped
    std::shared_ptr<Disk> disk;  // a folder's at once, an image's once read
    std::string identity;  // of an image that a parent read (ImageDisk::identity)
    std::string tree;      // and its folders as the parent read them (ImageDisk::tree)
    bool image = false;  // a disk image: read-only
    Refusal refusal = Refusal::kNone;
    int error = 0;  // for kMissing, the errno of looking there
  };
  struct Drive {
    std::vector<Slot> disks;
    std::vector<std::string> directory;  // current directory, below the root
    std::string origin;                  // how it came to be mapped, for messages
  };
  const Drive* drive(char letter) const;
  const Slot* current_disk(char letter) const;
  // The disk `source` is: a folder, an image not read yet, or a refused path.
  static Slot make_disk(const std::string& source);
  // Writes why `disk`, in drive `letter`, is refused; false when it is not.
  bool report_refusal(char letter, const Slot& disk) const;

  std::array<Drive, 26> drives_;
  char current_ = 0;
  unsigned disk_changes_ = 0;
};

// The process's drive layer.
DriveLayer& drive_layer();

// The host's spelling of `name` in the host folder `folder`: the name itself
// when an entry has it, else the first entry, in byte order, equal to it
// without regard to letter case, else the name as given; the folder read
// now. It follows no drive's rules, for host folders that are no drive
// (those of PATH).
std::string find_host_entry(const std::string& folder, const std::string& name);

// True when `path` starts with a drive letter (A to Z, either case) and a
// colon: a drive the layer can map.
bool has_drive_letter(const std::string& path);

#endif  // DRIVES_DRIVES_H_
