// The members of an uncompressed tar archive (ustar, with the pax extended
// headers that libarchive writes), read without any library: the DOS
// extractor's archives store their members uncompressed. Plain C++ over a
// byte source and fixed buffers, without the string library, so that the
// same code runs in a small DOS program and in host tests.
#ifndef ARCHIVE_DOS_TAR_MEMBERS_H_
#define ARCHIVE_DOS_TAR_MEMBERS_H_

#include <stdint.h>

// Where the archive's bytes come from.
class TarSource {
 public:
  // Reads exactly `size` bytes at `offset`; false when they cannot all be
  // read.
  virtual bool read_at(uint32_t offset, void* buffer, uint16_t size) = 0;

 protected:
  ~TarSource() = default;
};

// The longest member name kept whole; a longer one is cut, and refused.
constexpr int kMaxTarName = 255;

// One member as its headers describe it.
struct TarMember {
  enum class Kind { kFile, kFolder, kOther };
  char name[kMaxTarName + 1];  // as stored; both slashes separate names
  bool name_cut;               // the stored name was longer
  Kind kind;
  uint32_t data;  // the offset of its data in the source
  uint32_t size;  // the length of its data
  bool has_time;
  uint32_t time;  // seconds since 1970, UTC
};

// The tar archive at [begin, end) of a source, one member after another.
class TarReader {
 public:
  enum class Next { kMember, kEnd, kDamaged };
  TarReader(TarSource* source, uint32_t begin, uint32_t end)
      : source_(source), position_(begin), end_(end) {}
  // Moves past the current member's data to the next member and describes
  // it, applying the records of the pax extended headers before it ("path"
  // and "size"); kEnd at the end-of-archive block or at the end of the
  // bytes; kDamaged, with `reason` set, for a header whose checksum or
  // fields are wrong, or data that runs past the end.
  Next next(TarMember* member, const char** reason);

  // The most bytes of pax records before one member.
  static constexpr uint16_t kMaxExtendedHeader = 1024;

 private:
  const char* apply_extended_header(uint32_t size, TarMember* member, bool* has_path,
                                    uint32_t* data_size, bool* has_size);

  TarSource* source_;
  uint32_t position_;
  uint32_t end_;
  char records_[kMaxExtendedHeader];
};

// Why a member may not be extracted. Only files and folders are extracted,
// below the target: a name with a drive, a leading separator or a ".." leads
// outside it, and a name that DOS would not keep as it is (longer than 8.3,
// characters DOS does not allow in names, a device's name) is no DOS name.
enum class TarRefusal { kNone, kNotFileOrFolder, kLeadsOutside, kNotDosName };
TarRefusal tar_refusal(const TarMember& member);

// Writes the member's path below the target in DOS's spelling into `path`
// (`size` bytes): backslashes, with "." and empty names dropped
// ("DOCS\READ.ME" for "./DOCS//READ.ME"). Only for a member that
// tar_refusal lets through; false when it does not fit.
bool tar_dos_path(const TarMember& member, char* path, int size);

// The DOS date and time (as INT 21h 5701h takes them) of `seconds` since
// 1970, a member's time, read as the time of day DOS keeps (DOS has no time
// zones; UTC is taken); false before 1980, which DOS cannot hold.
bool tar_dos_time(uint32_t seconds, uint16_t* date, uint16_t* time);

#endif  // ARCHIVE_DOS_TAR_MEMBERS_H_
