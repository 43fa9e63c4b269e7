// The extractor stub of a DOS self-extracting archive program, made by
// "mksfx --dos": this program, then an uncompressed tar archive, then the
// trailer of archive/sfx.h. Run as "NAME /eDIR" it unpacks its archive into
// the DOS directory DIR (the current directory without /e), one line per
// file once it is in place, as the host's stub does. Before it writes
// anything it verifies the archive's CRC-32 and reads every member's header:
// an archive with a member that is not a plain file or folder, or whose
// name would land outside DIR or is no DOS name, is refused whole. "/l"
// lists its members, "/t" tests it as extraction checks it and "/?" shows
// its help, as the host's stub does (archive/sfx_command.h); neither
// writes anything to disk. Paths and names live in fixed buffers, and the
// string library is met only at the DOS layer's calls and in the lines of
// archive/sfx_command.h, which keeps the program small.
#include "archive/crc32.h"
#include "archive/dos/tar_members.h"
#include "archive/sfx_command.h"
#include "system/dos/dos.h"
#include "system/system.h"

// The handler of Ctrl-C: an IRET, after which DOS goes on as if no break
// had been struck.
extern "C" void ignore_break();
asm(".text\n.globl ignore_break\nignore_break:\n.byte 0xcf\n");

namespace {

constexpr int kFailed = 1;

// The trailer: magic, the payload's first offset, its length and its CRC-32,
// all little-endian (archive/sfx.cc writes it).
constexpr char kMagic[8] = {'D', 'O', 'S', 'S', 'F', 'X', '0', '2'};
constexpr uint16_t kTrailerSize = 28;

// A DOS path with its zero, and some room to spare.
constexpr int kPath = 160;

// The block in which the payload is checked and the members copied; outside
// the image, in the program's BSS.
constexpr uint16_t kBlock = 4096;
unsigned char g_block[kBlock];

// This program's own file, read at any offset.
class OwnFile : public TarSource {
 public:
  bool open(const char* path) { return file_.open_for_reading(path); }
  bool size(uint32_t* size) { return file_.size(size); }
  bool read_at(uint32_t offset, void* buffer, uint16_t size) override {
    return file_.seek(offset) && file_.read(buffer, size) == size;
  }

 private:
  DosFile file_;
};

OwnFile g_file;
const char* g_program = "";
// Where the archive lies in this program's file, and the CRC-32 its bytes
// must have.
uint32_t g_begin = 0;
uint32_t g_end = 0;
uint32_t g_checksum = 0;
// The target as DOS names it ("C:\QM"), and with a backslash ("C:\QM\").
char g_target[kPath];
char g_prefix[kPath];

// Writes the line of the texts; 0, or kFailed when it cannot be written.
int say(const char* a, const char* b, const char* c = "", const char* d = "") {
  std::string line = a;
  line += b;
  line += c;
  line += d;
  return write_line(line) == 0 ? 0 : kFailed;
}

int fail(const char* a, const char* b = "", const char* c = "", const char* d = "") {
  say(a, b, c, d);
  return kFailed;
}

int damaged(const char* reason) { return fail("Damaged archive ", g_program, ": ", reason); }

// Copies `text` into the `size` bytes at `to`; false when it does not fit.
bool copy_text(char* to, const char* text, int size) {
  int i = 0;
  for (; text[i] != '\0'; ++i) {
    if (i + 1 >= size) return false;
    to[i] = text[i];
  }
  to[i] = '\0';
  return true;
}

int length_of(const char* text) {
  int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The canonical name of an existing directory into `name`, `kPath` bytes;
// false when `path` names none.
bool directory_name(const char* path, char* name) {
  std::string canonical;
  return canonical_directory(path, &canonical) && copy_text(name, canonical.c_str(), kPath);
}

bool is_directory(const char* path) {
  // The block is free while folders are looked at: it holds data only
  // within a member's copy or check.
  return directory_name(path, reinterpret_cast<char*>(g_block));
}

uint32_t little_endian(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The trailer at the end of the file, when it points inside the file; the
// upper halves of its 64-bit offsets are zero in any DOS file.
bool find_payload() {
  unsigned char trailer[kTrailerSize];
  uint32_t size;
  if (!g_file.open(g_program) || !g_file.size(&size) || size < kTrailerSize ||
      !g_file.read_at(size - kTrailerSize, trailer, kTrailerSize)) {
    return false;
  }
  for (uint16_t i = 0; i < sizeof kMagic; ++i) {
    if (trailer[i] != static_cast<unsigned char>(kMagic[i])) return false;
  }
  g_end = size - kTrailerSize;
  g_begin = little_endian(trailer + 8);
  g_checksum = little_endian(trailer + 24);
  return little_endian(trailer + 12) == 0 && little_endian(trailer + 20) == 0 && g_begin <= g_end &&
         g_end - g_begin == little_endian(trailer + 16);
}

int verify_payload() {
  uint32_t checksum = 0;
  for (uint32_t at = g_begin; at < g_end;) {
    const uint16_t wanted = static_cast<uint16_t>(g_end - at < kBlock ? g_end - at : kBlock);
    if (!g_file.read_at(at, g_block, wanted)) return damaged("cannot read the archive");
    checksum = crc32_update(checksum, g_block, wanted);
    at += wanted;
  }
  return checksum == g_checksum ? 0 : damaged("checksum mismatch");
}

// The target of the command's "/eDIR", or the current directory, into
// g_target and g_prefix; `options` are the arguments after argument zero.
// Returns 0, or kFailed after a message.
int find_target(const SfxCommand& command, char** options) {
  if (command.invalid >= 0) return fail("Invalid parameter - ", options[command.invalid]);
  const char* directory = command.target >= 0 ? options[command.target] + 2 : "";
  // DOS resolves "." to the current directory of the current drive.
  if (!directory_name(directory[0] == '\0' ? "." : directory, g_target)) {
    const char root[] = {directory[0], ':', '\\', '\0'};
    if (directory[0] != '\0' && directory[1] == ':' && !is_directory(root)) {
      return fail("Invalid drive specification - ", directory);
    }
    return fail("Invalid directory - ", directory);
  }
  const int length = length_of(g_target);
  copy_text(g_prefix, g_target, kPath);
  if (length > 0 && g_target[length - 1] != '\\') copy_text(g_prefix + length, "\\", kPath - length);
  return 0;
}

// Runs `pass` over the members of the archive. Returns the first status
// that is not 0 (after its message), kFailed after a message when the
// archive is damaged, or 0.
int for_each_member(int (*pass)(const TarMember& member)) {
  TarReader reader(&g_file, g_begin, g_end);
  for (;;) {
    TarMember member;
    const char* reason = "";
    switch (reader.next(&member, &reason)) {
      case TarReader::Next::kEnd:
        return 0;
      case TarReader::Next::kDamaged:
        return damaged(reason);
      case TarReader::Next::kMember: {
        const int status = pass(member);
        if (status != 0) return status;
      }
    }
  }
}

int check_member(const TarMember& member) {
  switch (tar_refusal(member)) {
    case TarRefusal::kNone:
      return 0;
    case TarRefusal::kNotFileOrFolder:
      return fail("Refused ", member.name, ": it is not a file or folder");
    case TarRefusal::kLeadsOutside:
      return fail("Refused ", member.name, ": it leads outside ", g_target);
    case TarRefusal::kNotDosName:
      break;
  }
  return fail("Refused ", member.name, ": it is not a DOS name");
}

enum class Problem { kNone, kUnreadable, kDiskFull, kUnwritable, kNotReplaced };

// Reads the member's data and copies it into `out`, or, without one, sums
// it into `checksum`.
Problem read_data(const TarMember& member, DosFile* out, uint32_t* checksum = nullptr) {
  for (uint32_t done = 0; done < member.size;) {
    const uint16_t wanted =
        static_cast<uint16_t>(member.size - done < kBlock ? member.size - done : kBlock);
    if (!g_file.read_at(member.data + done, g_block, wanted)) return Problem::kUnreadable;
    if (out == nullptr) {
      *checksum = crc32_update(*checksum, g_block, wanted);
    } else {
      const int written = out->write(g_block, wanted);
      if (written < 0) return Problem::kUnwritable;
      if (written < wanted) return Problem::kDiskFull;
    }
    done += wanted;
  }
  return Problem::kNone;
}

// Writes the member to a file of a new name in its folder and renames it
// over `path` only once complete, closed and of its size, so an older file
// is replaced whole or kept as it was (DOS runs one program at a time, so
// none sees the moment between the old file's deletion and the rename). The
// new file goes on any failure.
Problem write_file(const TarMember& member, const char* path) {
  char folder[kPath];
  copy_text(folder, path, kPath);
  int end = length_of(folder);
  while (end > 0 && folder[end - 1] != '\\') --end;
  folder[end] = '\0';
  DosFile out;
  std::string temporary;
  if (!out.create_unique(folder, &temporary)) return Problem::kUnwritable;
  Problem problem = read_data(member, &out);
  uint16_t date;
  uint16_t time;
  if (problem == Problem::kNone && member.has_time && tar_dos_time(member.time, &date, &time)) {
    out.set_time(date, time);
  }
  long long size = -1;
  if (!out.close() && problem == Problem::kNone) problem = Problem::kDiskFull;
  if (problem == Problem::kNone && (!file_size(temporary, &size) || size != member.size)) {
    problem = Problem::kDiskFull;
  }
  if (problem == Problem::kNone && !replace_file(temporary, path)) problem = Problem::kNotReplaced;
  if (problem != Problem::kNone) delete_file(temporary);
  return problem;
}

int extract_file(const TarMember& member, const char* path) {
  switch (write_file(member, path)) {
    case Problem::kNone:
      return 0;
    case Problem::kUnreadable:
      return damaged("cannot read the archive");
    case Problem::kDiskFull:
      return fail("Insufficient disk space");
    case Problem::kUnwritable:
      return fail("Cannot extract ", member.name, ": it cannot be written");
    case Problem::kNotReplaced:
      break;
  }
  return fail("Cannot extract ", member.name, ": it cannot replace what is there");
}

// Puts one checked member in place, with any folders above it, and says so
// for a file.
int place_member(const TarMember& member) {
  char path[kPath];
  const int prefix = length_of(g_prefix);
  copy_text(path, g_prefix, kPath);
  if (!tar_dos_path(member, path + prefix, kPath - prefix)) {
    return fail("Cannot extract ", member.name, ": its name is too long");
  }
  const bool folder = member.kind == TarMember::Kind::kFolder;
  for (int i = prefix;; ++i) {
    const char c = path[i];
    if (c == '\\' || (c == '\0' && folder)) {
      path[i] = '\0';
      const bool made = is_directory(path) || make_directory(path);
      path[i] = c;
      if (!made) return fail("Cannot extract ", member.name, ": its folder cannot be made");
    }
    if (c == '\0') break;
  }
  if (folder) return 0;
  const int status = extract_file(member, path);
  if (status != 0) return status;
  char name[kMaxTarName + 1];
  copy_text(name, member.name, sizeof name);
  for (char* c = name; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  say("  Extracting ", g_prefix, name);
  return 0;
}

// Writes the line of "/l" and "/t" for the member.
int show_member(const TarMember& member) {
  uint32_t checksum = 0;
  if (read_data(member, nullptr, &checksum) != Problem::kNone) {
    return damaged("cannot read the archive");
  }
  // A list that cannot be written fails.
  return write_line(sfx_member_line(member.size, checksum, member.kind == TarMember::Kind::kFolder,
                                    member.name)) == 0
             ? 0
             : kFailed;
}

// Ctrl-C is ignored: a break between an old file's deletion and its new
// file's rename would lose the file, and the extraction is short.
void ignore_breaks() {
  DosRegisters r;
  r.ax = 0x2523;  // set the vector of INT 23h, called on Ctrl-C
  r.dx = offset_of(reinterpret_cast<const void*>(&ignore_break));
  call_dos(&r);
}

}  // namespace

// Runs as the command says: help; a list of the members; a test, which
// checks as extraction does, lists and says the archive is intact; or an
// extraction.
int main(int argc, char** argv) {
  if (!start_system(argv[0])) return kFailed;
  g_program = program_path().c_str();
  ignore_breaks();
  char** const options = argv + 1;
  SfxCommand command = parse_sfx_command(argc - 1, options);
  if (command.action == SfxAction::kHelp) return say("Usage: ", g_program, kSfxHelp);
  const SfxAction action = command.action;
  const bool extract = action == SfxAction::kExtract || action == SfxAction::kInvalid;
  // A test judges names as extraction into the current directory would.
  if (!extract) command.invalid = -1;
  int status = find_target(command, options);
  if (status == 0 && !find_payload()) status = fail("No archive in ", g_program);
  if (status == 0 && action != SfxAction::kList) status = verify_payload();
  if (status == 0 && action != SfxAction::kList) status = for_each_member(check_member);
  if (status == 0) status = for_each_member(extract ? place_member : show_member);
  if (status == 0 && action == SfxAction::kTest) status = say(kSfxIntact, "");
  return status;
}
