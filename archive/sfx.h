// Self-extracting archive programs: the extractor stub's own bytes, then a
// gzip-compressed tar archive, then a trailer that tells where the archive
// begins. The stub finds its archive in its own file.
#ifndef ARCHIVE_SFX_H_
#define ARCHIVE_SFX_H_

#include <cstdint>
#include <functional>
#include <string>

struct archive;

// Where the archive lies in a self-extracting program's file.
struct Payload {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Finds the archive in the open file `fd`. False when the file carries no
// trailer or the trailer points outside the file.
bool find_payload(int fd, Payload* payload);

// Opens the archive of `payload` in `fd` for reading with `reader`, which
// must be new. Returns libarchive's status.
int open_payload(struct archive* reader, int fd, const Payload& payload);

// Writes the program `out`: a copy of `stub`, the archive whose members
// `add_members` writes (returning false on failure), and the trailer. On
// failure sets `error`, removes `out` and returns false.
bool write_self_extractor(const std::string& stub, const std::string& out,
                          const std::function<bool(struct archive*)>& add_members,
                          std::string* error);

#endif  // ARCHIVE_SFX_H_
