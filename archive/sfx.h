// Self-extracting archive programs: the extractor stub's own bytes, then
// for the host's stub a gzip-compressed tar archive (the payload) and a
// trailer that tells where the payload lies and carries its CRC-32; for
// the DOS stub (archive/dos/) a standard ZIP archive. The stub finds its
// archive in its own file.
#ifndef ARCHIVE_SFX_H_
#define ARCHIVE_SFX_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "hostio/byte_source.h"

struct archive;

// Where the archive lies in a self-extracting program's file, and the CRC-32
// its bytes must have.
struct Payload {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint32_t checksum = 0;
};

// What find_payload found at the end of a file.
enum class Trailer {
  kFound,            // a trailer that points inside the file
  kMissing,          // no trailer, or one that points outside the file
  kWithoutChecksum,  // the first format's trailer, which carries no checksum
};

// Finds the archive in `file`; sets `payload` only when found.
Trailer find_payload(const ByteSource& file, Payload* payload);

// The trailer that follows `payload`, which lies at its offsets in the file.
std::string make_trailer(const Payload& payload);

// Reads the whole payload and compares its CRC-32 with the trailer's. On a
// mismatch or a read error sets `error` and returns false.
bool verify_payload(const ByteSource& file, const Payload& payload, std::string* error);

// Opens the archive of `payload` in `file` (which must outlive the reading)
// for reading with `reader`, which must be new. Returns libarchive's status.
int open_payload(struct archive* reader, const ByteSource& file, const Payload& payload);

// The archive after the stub: for the host's stub a gzip-compressed tar
// archive followed by our trailer; for the DOS stub a standard ZIP, its
// members deflated at the best level, its offsets counted from the start
// of the program (as "zip -A" leaves them), its end record ending the file.
enum class Compression { kGzip, kZip };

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
// the archive whose members `add_members` writes (returning false, with the
// writer's error set, on failure), in the form `compression` says. The program is written to a temporary file
// beside `out` (beside the file a symbolic link `out` names) and renamed
// over it only once complete, so an existing `out` is replaced whole or not
// at all. On failure sets `error`, removes the temporary file and returns
// false.
bool write_self_extractor(const std::string& stub, const std::string& out,
                          const std::function<bool(struct archive*)>& add_members,
                          std::string* error, Compression compression = Compression::kGzip);

#endif  // ARCHIVE_SFX_H_
