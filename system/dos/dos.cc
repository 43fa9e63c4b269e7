// Calls of DOS from the tiny model, and the small services the other files
// of the DOS layer share.
#include "system/dos/dos.h"

bool call_dos(DosRegisters* r) {
  bool failed;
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
  const uint32_t address = offset;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(byte)
               : "r"(segment), "r"(address)
               : "memory");
  return byte;
}

extern "C" void end_program(int status) {
  DosRegisters r;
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
