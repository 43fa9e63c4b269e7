// The extractor stub of a DOS self-extracting archive program, made by
// mksfx: this program, then a ZIP archive whose members are deflated or
// stored. Run as "NAME /eDIR" it unpacks its archive into the DOS
// directory DIR (the current directory without /e), one line per file once
// it is in place, as command.com does for it. Before it writes anything it
// reads every member's header and inflates and checks every member's data:
// an archive with a member that is not a plain file or folder, whose name
// would land outside DIR or is no DOS name, or whose data is damaged, is
// refused whole. Each file is then inflated into a new file, and takes the
// place of the one it replaces only once its CRC-32 is right. "/l" lists
// its members, "/t" tests it as extraction checks it and "/?" shows its
// help, as command.com does (archive/sfx_command.h); neither writes
// anything to disk. Paths and names live in fixed buffers, and the string
// library is met only at the DOS layer's calls and in the lines of
// archive/sfx_command.h, which keeps the program small.
#include "archive/crc32.h"
#include "archive/dos/inflate.h"
#include "archive/dos/member_names.h"
#include "archive/dos/zip_members.h"
#include "archive/sfx_command.h"
#include "system/dos/dos.h"
#include "system/system.h"

// The handler of Ctrl-C: an IRET, after which DOS goes on as if no break
// had been struck.
extern "C" void ignore_break();
asm(".text\n.globl ignore_break\nignore_break:\n.byte 0xcf\n");

namespace {

constexpr int kFailed = 1;

// A DOS path with its zero, and some room to spare.
constexpr int kPath = 160;

// Inflation's memory, which is also the window each member is written
// from; outside the image, in the program's BSS.
InflateMemory g_memory;

// This program's own file, read at any offset.
class OwnFile : public ZipSource {
 public:
  bool open(const std::string& path) { return file_.open_for_reading(path); }
  bool size(uint32_t* size) { return file_.size(size); }
  bool read_at(uint32_t offset, void* buffer, uint16_t size) override {
    return file_.seek(offset) && file_.read(buffer, size) == size;
  }

 private:
  DosFile file_;
};

OwnFile g_file;
const char* g_program = "";
// Where the archive ends: the end of this program's file.
uint32_t g_end = 0;
// The target as DOS names it ("C:\QM"), and with a backslash ("C:\QM\").
char g_target[kPath];
char g_prefix[kPath + 1];
int g_prefix_length = 0;

// The lines this program writes, each of a text, a subject (a name or a
// path) and a text. One line, kDamaged, for every fault of the archive's
// bytes: the user's remedy is the same for all, another copy of the
// program. A few arguments at each call keep the program small.
enum class Message : uint8_t {
  kNone,
  kDamaged,
  kDiskFull,
  kUnwritable,
  kNotReplaced,
  kNoFolder,
  // The refusals of a member, kNotFileOrFolder and then NameRefusal's in
  // their order.
  kNotFileOrFolder,
  kLeadsOutside,  // followed by the target
  kNotDosName,
  kNameTooLong,
  kInvalidParameter,
  kInvalidDrive,
  kInvalidDirectory,
  kNoArchive,
  kExtracting,
  kUsage,
  kIntact,
};

struct Line {
  const char* before;
  const char* after;
};

const Line kLines[] = {
    {"", ""},
    {"Damaged archive ", ""},
    {"Insufficient disk space", ""},
    {"Cannot extract ", ": it cannot be written"},
    {"Cannot extract ", ": it cannot replace what is there"},
    {"Cannot extract ", ": its folder cannot be made"},
    {"Refused ", ": it is not a file or folder"},
    {"Refused ", ": it leads outside "},
    {"Refused ", ": it is not a DOS name"},
    {"Cannot extract ", ": its name is too long"},
    {"Invalid parameter - ", ""},
    {"Invalid drive specification - ", ""},
    {"Invalid directory - ", ""},
    {"No archive in ", ""},
    {"  Extracting ", ""},
    {"Usage: ", kSfxHelp},
    {kSfxIntact, ""},
};

// Writes the line of `message` about `subject`; 0, or kFailed when it
// cannot be written.
int say(Message message, const char* subject = "") {
  const Line& line = kLines[static_cast<uint8_t>(message)];
  std::string text = line.before;
  text += subject;
  text += line.after;
  if (message == Message::kLeadsOutside) text += g_target;
  return write_line(text) == 0 ? 0 : kFailed;
}

int fail(Message message, const char* subject = "") {
  say(message, subject);
  return kFailed;
}

int damaged() { return fail(Message::kDamaged, g_program); }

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
  char name[kPath];
  return directory_name(path, name);
}

// The target of the command's "/eDIR", or the current directory, into
// g_target and g_prefix; `options` are the arguments after argument zero.
// Returns 0, or kFailed after a message.
int find_target(const SfxCommand& command, char** options) {
  if (command.invalid >= 0) return fail(Message::kInvalidParameter, options[command.invalid]);
  const char* directory = command.target >= 0 ? options[command.target] + 2 : "";
  // DOS resolves "." to the current directory of the current drive.
  if (!directory_name(directory[0] == '\0' ? "." : directory, g_target)) {
    const char root[] = {directory[0], ':', '\\', '\0'};
    if (directory[0] != '\0' && directory[1] == ':' && !is_directory(root)) {
      return fail(Message::kInvalidDrive, directory);
    }
    return fail(Message::kInvalidDirectory, directory);
  }
  int length = length_of(g_target);
  copy_text(g_prefix, g_target, kPath);
  if (length > 0 && g_target[length - 1] != '\\') g_prefix[length++] = '\\';
  g_prefix[length] = '\0';
  g_prefix_length = length;
  return 0;
}

// Runs `pass` over the members of the archive. Returns the first status
// that is not 0 (after its message), kFailed after a message when the
// archive is damaged or is none, or 0.
int for_each_member(int (*pass)(const ZipMember& member)) {
  ZipReader reader(&g_file, g_end);
  const ZipError opened = reader.open();
  if (opened == ZipError::kNoEndRecord) return fail(Message::kNoArchive, g_program);
  if (opened != ZipError::kNone) return damaged();
  while (!reader.done()) {
    ZipMember member;
    if (reader.next(&member) != ZipError::kNone) return damaged();
    const int status = pass(member);
    if (status != 0) return status;
  }
  return 0;
}

// Judges the member and writes its DOS path below the target into `path`
// (kPath bytes). Returns 0, or kFailed after the message of its refusal.
int member_path(const ZipMember& member, char* path) {
  if (member.special) return fail(Message::kNotFileOrFolder, member.name);
  const int prefix = g_prefix_length;
  copy_text(path, g_prefix, kPath);
  const NameRefusal refusal =
      dos_member_path(member.name, member.folder, path + prefix, kPath - prefix);
  if (refusal == NameRefusal::kNone) return 0;
  return fail(static_cast<Message>(static_cast<uint8_t>(Message::kNotFileOrFolder) +
                                   static_cast<uint8_t>(refusal)),
              member.name);
}

// Inflates the member and checks it, writing nothing.
int check_data(const ZipMember& member);

// Judges the member as extraction will, and its data: a damaged member
// refuses the archive before anything is written.
int check_member(const ZipMember& member) {
  char path[kPath];
  const int status = member_path(member, path);
  return status != 0 ? status : check_data(member);
}

// What became of a member's file: kNone, or the first four failures of
// Message.
using Problem = Message;

// A member's data, read in order from where it lies.
class MemberData : public InflateSource {
 public:
  explicit MemberData(const ZipMember& member) : at_(member.data), left_(member.compressed_size) {}
  int read(void* buffer, uint16_t size) override {
    const uint16_t wanted = static_cast<uint16_t>(left_ < size ? left_ : size);
    if (wanted == 0) return 0;
    if (!g_file.read_at(at_, buffer, wanted)) return -1;
    at_ += wanted;
    left_ -= wanted;
    return wanted;
  }

 private:
  uint32_t at_;
  uint32_t left_;
};

// Where a member's inflated bytes go: summed, and written to `out` when
// there is one; `problem` tells why a write failed.
class MemberOutput : public InflateSink {
 public:
  explicit MemberOutput(DosFile* out) : out_(out) {}
  bool write(const void* data, uint16_t size) override {
    checksum = crc32_update(checksum, data, size);
    if (out_ == nullptr) return true;
    const int written = out_->write(data, size);
    problem = written < 0 ? Problem::kUnwritable : written < size ? Problem::kDiskFull : Problem::kNone;
    return problem == Problem::kNone;
  }
  uint32_t checksum = 0;
  Problem problem = Problem::kNone;

 private:
  DosFile* out_;
};

// Inflates (or copies, when stored) the member into `out`, or without one
// only sums it; kDamaged when its bytes or their CRC-32 are wrong.
Problem read_data(const ZipMember& member, DosFile* out) {
  MemberData data(member);
  MemberOutput output(out);
  const InflateError error = member.method == kZipStored
                                 ? copy_stored(&g_memory, &data, &output, member.size)
                                 : inflate(&g_memory, &data, &output, member.size);
  if (error == InflateError::kUnwritable) return output.problem;
  return error != InflateError::kNone || output.checksum != member.crc32 ? Problem::kDamaged
                                                                          : Problem::kNone;
}

// Writes the member to a file of a new name in the target's folder (DOS
// renames across the folders of a drive) and renames it over `path` only
// once complete, checked and closed, so an older file is replaced whole or
// kept as it was (DOS runs one program at a time, so none sees the moment
// between the old file's deletion and the rename). Complete it is:
// inflation gives exactly the member's size, every write is checked to have
// taken all its bytes, and the close to have written out what DOS held.
// The new file goes on any failure.
Problem write_file(const ZipMember& member, const std::string& path) {
  // DOS appends the name it makes, 13 bytes with its zero.
  char made[kPath + 13];
  copy_text(made, g_prefix, kPath);
  DosFile out;
  if (!out.create_unique(made)) return Problem::kUnwritable;
  const std::string temporary = made;
  Problem problem = read_data(member, &out);
  // The time of a file that goes does not matter.
  out.set_time(member.date, member.time);
  if (!out.close() && problem == Problem::kNone) problem = Problem::kDiskFull;
  if (problem == Problem::kNone && !replace_file(temporary, path)) problem = Problem::kNotReplaced;
  if (problem != Problem::kNone) delete_file(temporary);
  return problem;
}

int extract_file(const ZipMember& member, const std::string& path) {
  const Problem problem = write_file(member, path);
  if (problem == Problem::kNone) return 0;
  if (problem == Problem::kDamaged) return damaged();
  return fail(problem, problem == Problem::kDiskFull ? "" : member.name);
}

// Puts one checked member in place, with any folders above it, and says so
// for a file.
int place_member(const ZipMember& member) {
  char path[kPath];
  const int status = member_path(member, path);
  if (status != 0) return status;
  const int prefix = g_prefix_length;
  for (int i = prefix;; ++i) {
    const char c = path[i];
    if (c == '\\' || (c == '\0' && member.folder)) {
      path[i] = '\0';
      const bool made = is_directory(path) || make_directory(path);
      path[i] = c;
      if (!made) return fail(Message::kNoFolder, member.name);
    }
    if (c == '\0') break;
  }
  if (member.folder) return 0;
  const int extracted = extract_file(member, path);
  // The line names the file where it now lies.
  return extracted != 0 ? extracted : say(Message::kExtracting, path);
}

int check_data(const ZipMember& member) {
  return read_data(member, nullptr) == Problem::kNone ? 0 : damaged();
}

// Writes the line of "/l" and "/t" for the member.
int show_member(const ZipMember& member) {
  // A list that cannot be written fails.
  return write_line(sfx_member_line(member.size, member.crc32, member.folder, member.name)) == 0
             ? 0
             : kFailed;
}

// The line of "/l", once the member's data is inflated and checked.
int list_member(const ZipMember& member) {
  const int status = check_data(member);
  return status != 0 ? status : show_member(member);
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
  // Argument zero is this program's full path, which the DOS layer's
  // start-up reads from the environment block.
  g_program = argv[0];
  ignore_breaks();
  char** const options = argv + 1;
  SfxCommand command = parse_sfx_command(argc - 1, options);
  if (command.action == SfxAction::kHelp) return say(Message::kUsage, g_program);
  const SfxAction action = command.action;
  const bool extract = action == SfxAction::kExtract || action == SfxAction::kInvalid;
  // A test judges names as extraction into the current directory would.
  if (!extract) command.invalid = -1;
  int status = find_target(command, options);
  if (status == 0 && (!g_file.open(g_program) || !g_file.size(&g_end))) {
    status = fail(Message::kNoArchive, g_program);
  }
  if (status == 0 && action != SfxAction::kList) status = for_each_member(check_member);
  // A test has checked every member's data already.
  if (status == 0) {
    status = for_each_member(extract                      ? place_member
                             : action == SfxAction::kTest ? show_member
                                                          : list_member);
  }
  if (status == 0 && action == SfxAction::kTest) status = say(Message::kIntact);
  return status;
}
