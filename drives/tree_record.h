// The tree of an image a parent has read, as text a child gets in its
// environment, so that the child, which is handed the image's identity
// too, need not read the image's folders again: a program started for
// each entry of an installation would otherwise read every image anew.
#ifndef DRIVES_TREE_RECORD_H_
#define DRIVES_TREE_RECORD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "drives/disk_image.h"

struct ImageEntry;

// The largest record handed down, and the most all the records handed to
// one child may hold: the environment of every child holds them, and an
// environment too large would keep the child from starting.
constexpr size_t kMaxTreeRecord = 32 << 10;
constexpr size_t kMaxTreeRecords = 128 << 10;

// The record of the image `identity` (ImageDisk::identity) of kind `kind`,
// labelled `label`, whose folders and files lie below `root`: a line for
// each, every folder before what it holds, with each file's time and the
// pieces of the image's data it lies in. Empty when it would pass
// kMaxTreeRecord bytes, or when a file's data are not known yet (a FAT
// chain left unread).
std::string record_tree(const std::string& identity, DiskKind kind, const std::string& label,
                        const ImageEntry& root);

// What the first lines of a record say.
struct TreeHeader {
  std::string identity;
  DiskKind kind = DiskKind::kUnknown;
  std::string label;
  size_t entries_at = 0;  // where the lines of the entries start
};

// Reads the header of `record`; false when it is none record_tree writes.
bool read_tree_header(const std::string& record, TreeHeader* header);

// Gives the folders and files of `record` to `visitor` as an image's reader
// does, their data as pieces of `data`. False at the first line that
// record_tree does not write, a piece that lies past the end of `data`, or
// an entry the visitor refuses.
bool replay_tree(const std::string& record, const TreeHeader& header, const ByteSource& data,
                 DiskVisitor* visitor);

#endif  // DRIVES_TREE_RECORD_H_
