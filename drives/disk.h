// A disk in a drive, as the resolver and the programs reading it see it: a
// host folder, or a FAT or CD image read in place.
#ifndef DRIVES_DISK_H_
#define DRIVES_DISK_H_

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "hostio/byte_source.h"

class FolderNames;

class Disk {
 public:
  virtual ~Disk() = default;

  // True for an image: a write-protected disk, which nothing may change.
  virtual bool read_only() const = 0;

  // The host folder that holds the disk; empty for an image.
  virtual std::string folder() const = 0;

  // The volume label: an image's, else empty.
  virtual std::string label() const = 0;

  // Takes `names` (below the root, `.` and `..` resolved) to the disk's
  // spelling: each name matched exactly first, then without regard to
  // letter case, then as the name DOS makes of it; a name with no match,
  // and every name after it, kept as given. Sets `host` to the host path
  // for a folder (empty for an image). False when the path leaves the disk
  // through a host link. `kept` is used as DriveLayer::resolve tells.
  virtual bool resolve(std::vector<std::string>* names, FolderNames* kept,
                       std::string* host) const = 0;

  // What is at the resolved `names` (`host` for a folder), links followed;
  // false, with errno set, when nothing is.
  virtual bool stat(const std::vector<std::string>& names, const std::string& host,
                    struct stat* info) const = 0;

  // The bytes of the plain file at the resolved `names`, read where they
  // lie; null, with errno set, when it is missing, no plain file (a
  // folder, a FIFO, a device: an open never waits) or unreadable.
  virtual std::unique_ptr<ByteSource> open(const std::vector<std::string>& names,
                                           const std::string& host) const = 0;
};

#endif  // DRIVES_DISK_H_
