// Calls of DOS from the tiny model, and the small services the other files
// of the DOS layer share.
#include "system/dos/dos.h"

bool call_dos(DosRegisters* r) {
  bool failed;
  // The carry flag comes back as `failed`; every register is both input and output, so the values
  // DOS returns land in `r`.
  asm volatile("int $0x21"
               : "=@ccc"(failed), "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx), "+S"(r->si),
                 "+D"(r->di)
               :
               : "memory");
  return !failed;
}

uint16_t program_segment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

uint8_t read_far_byte(uint16_t segment, uint16_t offset) {
  uint8_t byte;
  // The offset goes in a 32-bit register as the address, read through FS loaded with `segment`.
  const uint32_t address = offset;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(byte)
               : "r"(segment), "r"(address)
               : "memory");
  return byte;
}

extern "C" void end_program(int status) {
  DosRegisters r;
  // 4Ch takes the return code in AL, so only the status's low byte reaches the caller: 256 ends
  // with 0.
  r.ax = static_cast<uint16_t>(0x4c00 | (status & 0xff));
  call_dos(&r);
  __builtin_unreachable();
}

bool is_dos_text(const std::string& path) { return path.find('\0') == std::string::npos; }

bool write_handle(uint16_t handle, const char* data, uint16_t size) {
  DosRegisters r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = size;
  r.dx = offset_of(data);
  // A call that succeeds but writes fewer bytes than asked, as on a full disk, also counts as
  // failure.
  return call_dos(&r) && r.ax == size;
}

bool device_information(uint16_t handle, uint16_t* information) {
  DosRegisters r;
  r.ax = 0x4400;
  r.bx = handle;
  if (!call_dos(&r)) return false;
  *information = r.dx;
  return true;
}

DosFile::~DosFile() { close(); }

bool DosFile::open_for_reading(const std::string& path) {
  DosRegisters r;
  r.ax = 0x3d00;
  r.dx = offset_of(path.c_str());
  // A second open on an open object, or a path with a NUL, fails before DOS is called.
  if (open_ || !is_dos_text(path) || !call_dos(&r)) return false;
  open_ = true;
  handle_ = r.ax;
  uint16_t information;
  // When the name opened a device, the call returns false but open_ stays set with the handle, so
  // the destructor still closes it.
  return device_information(handle_, &information) && (information & kIsDevice) == 0;
}

bool DosFile::create_unique(const std::string& directory, std::string* path) {
  // DOS appends the name it makes, 13 bytes with its zero, to the
  // directory and its backslash.
  char name[128];
  // Only a backslash counts as the directory's end here; an empty directory stays empty, for the
  // current directory.
  const std::string folder =
      directory.empty() || directory.back() == '\\' ? directory : directory + "\\";
  // The folder plus the 13 bytes DOS appends must fit in 128 bytes, so a folder of at most 115
  // characters is accepted.
  if (!is_dos_text(folder) || folder.size() + 13 > sizeof name) return false;
  folder.copy(name, folder.size());
  name[folder.size()] = '\0';
  // DOS writes the full name into `name` in place, and it is then copied out.
  if (!create_unique(name)) return false;
  *path = name;
  return true;
}

bool DosFile::create_unique(char* path) {
  if (open_) return false;
  DosRegisters r;
  r.ax = 0x5a00;
  r.cx = 0;  // no attributes
  r.dx = offset_of(path);
  if (!call_dos(&r)) return false;
  open_ = true;
  handle_ = r.ax;
  return true;
}

int DosFile::read(void* buffer, uint16_t size) {
  DosRegisters r;
  r.ax = 0x3f00;
  r.bx = handle_;
  r.cx = size;
  r.dx = offset_of(buffer);
  return open_ && call_dos(&r) ? r.ax : -1;
}

int DosFile::write(const void* data, uint16_t size) {
  DosRegisters r;
  r.ax = 0x4000;
  r.bx = handle_;
  r.cx = size;
  r.dx = offset_of(data);
  return open_ && call_dos(&r) ? r.ax : -1;
}

bool DosFile::seek(uint32_t offset) {
  DosRegisters r;
  r.ax = 0x4200;
  r.bx = handle_;
  r.cx = static_cast<uint16_t>(offset >> 16);
  // 4200h takes the offset split over CX (high word) and DX (low word): offset 70000 gives CX 1
  // and DX 4464.
  r.dx = static_cast<uint16_t>(offset);
  return open_ && call_dos(&r);
}

bool DosFile::size(uint32_t* size) {
  DosRegisters r;
  r.ax = 0x4202;  // to the end, 0 bytes from it
  r.bx = handle_;
  if (!open_ || !call_dos(&r)) return false;
  *size = static_cast<uint32_t>(r.dx) << 16 | r.ax;
  return true;
}

bool DosFile::set_time(uint16_t date, uint16_t time) {
  DosRegisters r;
  r.ax = 0x5701;
  r.bx = handle_;
  r.cx = time;
  r.dx = date;
  return open_ && call_dos(&r);
}

bool DosFile::close() {
  if (!open_) return true;
  // open_ is cleared before DOS is called, so even a failed close is not repeated by the
  // destructor.
  open_ = false;
  DosRegisters r;
  r.ax = 0x3e00;
  r.bx = handle_;
  return call_dos(&r);
}

namespace {

// The PSP's file control blocks, which EXEC copies into the child's PSP.
constexpr uint16_t kFirstFcb = 0x5c;
constexpr uint16_t kSecondFcb = 0x6c;
constexpr int kFileNotFound = 2;
constexpr int kBadTail = 1;

struct [[gnu::packed]] ExecBlock {
  uint16_t environment;  // 0: a copy of this program's
  uint16_t tail_offset;
  uint16_t tail_segment;
  uint16_t first_fcb_offset;
  uint16_t first_fcb_segment;
  uint16_t second_fcb_offset;
  uint16_t second_fcb_segment;
};

}  // namespace

int exec_program(const std::string& program, const std::string& tail, int* error) {
  *error = !is_dos_text(program) ? kFileNotFound : tail.size() > 126 ? kBadTail : 0;
  if (*error != 0) return -1;
  // A length byte, the text and a carriage return.
  char text[128];
  // The tail " /X" gives a length byte of 3, then its three characters, then the carriage return
  // at text[4].
  text[0] = static_cast<char>(tail.size());
  tail.copy(text + 1, tail.size());
  text[1 + tail.size()] = '\r';
  const uint16_t segment = program_segment();
  ExecBlock block = {0, offset_of(text), segment, kFirstFcb, segment, kSecondFcb, segment};
  // The free heap at the end goes back to DOS first, so that the child can be loaded into that
  // memory.
  release_free_heap();
  *error = dos_exec(program.c_str(), &block);
  if (*error != 0) return -1;
  DosRegisters r;
  // 4Dh returns the child's return code in AL; AH, which tells how the child ended, is dropped.
  r.ax = 0x4d00;
  call_dos(&r);
  return r.ax & 0xff;
}
