// How the resolver finds a DOS name among the entries of a host folder
// without regard to letter case, and what it keeps of the folders it reads.
#ifndef DRIVES_FOLDER_NAMES_H_
#define DRIVES_FOLDER_NAMES_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

// The entries of host folders, each folder read once and kept by its
// identity (its device and inode: a folder reached by several paths is one,
// and a folder put in place of one read is read anew), with the entries
// made since recorded through made(). A caller that puts many entries into
// one folder (an extraction) thus reads it once rather than at every name.
//
// What is kept can be out of date only by what another program does to a
// folder meanwhile. A spelling taken from it is found on the disk before it
// is given, and the folder is read again when it has gone. An entry that
// another program adds is not seen (see lacks): the caller makes its own
// entry under the name as asked, beside an entry in another letter case,
// or over one of the same name, which a rename replaces whole and a new
// folder does not go through.
class FolderNames {
 public:
  // For a name that no entry of the host folder `folder` has exactly (the
  // caller has looked on the disk): the first entry, in byte order, equal
  // to it without regard to letter case, with `info` set to what lstat
  // finds there; empty when none is, or when the folder is no folder.
  // `folder_info` is the folder's stat, links followed. The folder is read
  // here the first time.
  std::string other_spelling(const std::string& folder, const struct stat& folder_info,
                             const std::string& name, struct stat* info);

  // True when the entries of the folder whose stat is `folder_info` have
  // been read and none of them, nor any made since, is `name` in any letter
  // case: by what is kept, nothing has the name, exactly or otherwise.
  bool lacks(const struct stat& folder_info, const std::string& name) const;

  // Records that the entry at `host_path` (a folder's path, a slash, a
  // name) has just been made, by a rename into place or a new folder, so
  // that later lookups in that folder find it whatever their letter case.
  // Nothing is recorded for a folder not read yet: its entries are read
  // with this one among them.
  void made(const std::string& host_path);

 private:
  // Names hashed and compared as same_ignoring_case compares them.
  struct FoldedHash {
    size_t operator()(const std::string& name) const;
  };
  struct FoldedEqual {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // A folder's entries: each name, in any of its spellings, with the first
  // of them in byte order.
  using Spellings = std::unordered_map<std::string, std::string, FoldedHash, FoldedEqual>;
  using Identity = std::pair<dev_t, ino_t>;

  static Spellings read_spellings(const std::string& folder);
  static void add_spelling(Spellings* spellings, const std::string& entry);
  // The spelling of `name` among `spellings`; empty when none has it.
  static std::string spelling_of(const Spellings& spellings, const std::string& name);
  // The spelling of `name` among `spellings` of the folder `folder` when it
  // is another than `name` and is on the disk, with `info` set to its lstat;
  // else empty.
  static std::string found_spelling(const std::string& folder, const Spellings& spellings,
                                    const std::string& name, struct stat* info);

  std::map<Identity, Spellings> folders_;
  // The identity of each folder by the path it was met at, so that made()
  // rarely needs a look at the disk. A folder put in place of one met makes
  // this out of date, which only adds a name to entries no lookup takes.
  std::unordered_map<std::string, Identity> paths_;
};

#endif  // DRIVES_FOLDER_NAMES_H_
