// Files and directories through DOS's own calls; DOS resolves the drive,
// the current directory and the letter case of every name.
#include <memory>

#include "system/dos/dos.h"
#include "system/system.h"
#include "rules/text_mode.h"

namespace {

constexpr uint16_t kDirectoryAttribute = 0x10;

// Calls the DOS function in AX with `path` in DS:DX.
bool call_with_path(uint16_t function, const std::string& path, DosRegisters* r) {
  if (!is_dos_text(path)) return false;
  r->ax = function;
  r->dx = offset_of(path.c_str());
  return call_dos(r);
}

bool get_attributes(const std::string& path, uint16_t* attributes) {
  DosRegisters r;
  if (!call_with_path(0x4300, path, &r)) return false;
  *attributes = r.cx;
  return true;
}

bool is_file(const std::string& path) {
  uint16_t attributes;
  return get_attributes(path, &attributes) && (attributes & kDirectoryAttribute) == 0;
}

// The name DOS gives the path once resolved (TRUENAME, 60h): drive, full
// directory, upper case, "." and ".." gone. The path need not exist.
bool canonical_name(const std::string& path, std::string* name) {
  char buffer[128];
  DosRegisters r;
  if (!is_dos_text(path)) return false;
  r.ax = 0x6000;
  r.si = offset_of(path.c_str());
  r.di = offset_of(buffer);
  if (!call_dos(&r)) return false;
  *name = buffer;
  return true;
}

class DosTextFile : public TextModeFile {
 public:
  explicit DosTextFile(std::unique_ptr<DosFile> file) : file_(std::move(file)) {}

 protected:
  int read_block(unsigned char* buffer, int size) override { return file_->read(buffer, size); }

 private:
  std::unique_ptr<DosFile> file_;
};

}  // namespace

// Trailing backslashes go first, since DOS keeps them in some versions; a
// drive's root has no directory entry, so DOS reports no attributes for it,
// while every other directory has them.
bool canonical_directory(const std::string& path, std::string* name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/') &&
         trimmed[trimmed.size() - 2] != ':') {
    trimmed.pop_back();
  }
  uint16_t attributes;
  return canonical_name(trimmed, name) &&
         (name->size() == 3 ||
          (get_attributes(*name, &attributes) && (attributes & kDirectoryAttribute) != 0));
}

bool file_exists(const std::string& path) {
  uint16_t attributes;
  return get_attributes(path, &attributes);
}

bool make_directory(const std::string& path) {
  DosRegisters r;
  return call_with_path(0x3900, path, &r);
}

bool change_directory(const std::string& path) {
  DosRegisters r;
  return call_with_path(0x3b00, path, &r);
}

std::string current_directory() {
  DosRegisters r;
  r.ax = 0x1900;
  call_dos(&r);
  const uint8_t drive = r.ax & 0xff;
  char directory[64];
  r.ax = 0x4700;
  r.dx = static_cast<uint16_t>(drive + 1);
  r.si = offset_of(directory);
  if (!call_dos(&r)) directory[0] = '\0';
  return std::string(1, static_cast<char>('A' + drive)) + ":\\" + directory;
}

// The user changes the floppy at the disk prompt; DOS reads the new one.
void change_disks() {}

// A drive holds the one floppy in it, known by the drive's name.
int disk_count(const std::string& /*path*/) { return 1; }

std::string disk_name(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : current_directory().substr(0, 2);
}

// DOS reads no archive itself: testing one would run it.
ArchiveReport test_archive(const std::string& /*path*/) { return ArchiveReport(); }

bool delete_file(const std::string& path) {
  DosRegisters r;
  return call_with_path(0x4100, path, &r);
}

bool rename_file(const std::string& old_path, const std::string& new_path) {
  DosRegisters r;
  if (!is_dos_text(new_path)) return false;
  r.di = offset_of(new_path.c_str());
  return call_with_path(0x5600, old_path, &r);
}

bool replace_file(const std::string& old_path, const std::string& new_path) {
  std::string old_name;
  std::string new_name;
  if (!is_file(old_path) || !canonical_name(old_path, &old_name) ||
      !canonical_name(new_path, &new_name)) {
    return false;
  }
  if (old_name == new_name) return true;
  // DOS cannot rename over a file. It runs one program at a time, so no
  // other program sees the moment between the deletion and the rename; a
  // new name that is there and cannot be deleted leaves both as they were.
  if (file_exists(new_path) && !delete_file(new_path)) return false;
  return rename_file(old_path, new_path);
}

bool set_file_aside(const std::string& path, const std::string& aside) {
  return rename_file(path, aside);
}

void release_file_set_aside() {}

bool file_size(const std::string& path, long long* size) {
  DosFile file;
  uint32_t bytes;
  if (!file.open_for_reading(path) || !file.size(&bytes)) return false;
  *size = bytes;
  return true;
}

bool same_directory(const std::string& a, const std::string& b) {
  std::string first;
  std::string second;
  return canonical_directory(a, &first) && canonical_directory(b, &second) && first == second;
}

std::unique_ptr<TextFile> open_text_file(const std::string& path) {
  std::unique_ptr<DosFile> file = std::make_unique<DosFile>();
  if (!file->open_for_reading(path)) return nullptr;
  return std::make_unique<DosTextFile>(std::move(file));
}

// A DOS path is where DOS looked: there is nothing more to tell.
void explain_missing_file(const std::string& /*path*/) {}
