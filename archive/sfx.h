// Self-extracting archive programs: the DOS extractor stub's own bytes
// (archive/dos/), then a standard ZIP archive. The stub finds its archive
// in its own file.
#ifndef ARCHIVE_SFX_H_
#define ARCHIVE_SFX_H_

#include <functional>
#include <string>
#include <vector>

#include "hostio/byte_source.h"

struct archive;

// Reads the ZIP archive that ends `file`: its end record and its central
// directory, which lies right before it. False when they cannot be read or
// are not where a ZIP without a comment has them.
bool read_zip_directory(const ByteSource& file, std::vector<unsigned char>* record,
                        std::vector<unsigned char>* directory);

// Whether `file` is a DOS program that mksfx made: a DOS
// program holding the help of our archive programs (archive/sfx_command.h),
// which every stub of ours carries, whatever build made it, then a ZIP
// archive whose end record, without a comment, ends the file, its central
// directory right before it.
bool is_zip_program(const ByteSource& file);

// Writes the program `out` (archive/sfx_writer.cc): a copy of `stub`, then
// a standard ZIP of the members that `add_members` writes (returning false,
// with the writer's error set, on failure), deflated at the best level, its
// offsets counted from the start of the program (as "zip -A" leaves them),
// its end record ending the file. The program is written to a temporary
// file beside `out` (beside the file a symbolic link `out` names) and
// renamed over it only once complete, so an existing `out` is replaced
// whole or not at all. On failure sets `error`, removes the temporary file
// and returns false.
bool write_self_extractor(const std::string& stub, const std::string& out,
                          const std::function<bool(struct archive*)>& add_members,
                          std::string* error);

#endif  // ARCHIVE_SFX_H_
