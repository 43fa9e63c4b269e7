// The DOS layer's own helpers: calls of DOS and the BIOS from a tiny-model
// program, in which code, data, stack and heap share the PSP's segment, so
// that a near pointer is the offset DOS wants beside DS or ES.
#ifndef SYSTEM_DOS_DOS_H_
#define SYSTEM_DOS_DOS_H_

#include <stdint.h>

#include <string>

// The registers handed to INT 21h and read back after it.
struct DosRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t si = 0;
  uint16_t di = 0;
};

// Calls INT 21h with DS = ES = this program's segment. Returns false when
// DOS reports failure (carry set); AX then holds the error code.
bool call_dos(DosRegisters* registers);

// The offset of a near object, as DOS takes it in DX, SI, DI or BX.
inline uint16_t offset_of(const void* near_object) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(near_object));
}

// This program's segment: its PSP's, and CS, DS, ES and SS.
uint16_t program_segment();

// One byte at segment:offset, outside this program's segment.
uint8_t read_far_byte(uint16_t segment, uint16_t offset);

// Gives DOS back the memory at the end of the heap that no object uses
// (4Ah), so that a program started now gets it too; the heap asks for more
// again when it needs it. What lies free between objects in use stays.
void release_free_heap();

// Starts `program` (a full path) with EXEC (4B00h) and the parameter block
// at `block`, and waits for it. Returns 0 once it has ended, or the DOS
// error code when it could not be started. Defined in entry.S, since DOS 2
// loses every register but CS:IP across EXEC.
extern "C" int dos_exec(const char* program, void* block);

// Runs `program` (a full path) with the command tail `tail` (at most 126
// characters, normally starting with a blank) and a copy of this program's
// environment, and waits for it. Returns its return code (4Dh), or -1 with
// `error` set to DOS's error code when it could not be started.
int exec_program(const std::string& program, const std::string& tail, int* error);

// Ends the program with the status's low 8 bits (4Ch). Open files are
// closed by DOS.
extern "C" [[noreturn]] void end_program(int status);

// The value of an environment variable, from the environment block that DOS
// handed to this program; false when it is not set.
bool environment_value(const char* name, std::string* value);

// True when `path` can be handed to DOS as it is: no NUL inside, which would
// cut it short and name another file.
bool is_dos_text(const std::string& path);

// Writes `size` bytes to the handle (40h); false unless all were written.
bool write_handle(uint16_t handle, const char* data, uint16_t size);

// A file opened or created through DOS, closed with the object. Offsets are
// those of DOS: 32 bits.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file for reading (3D00h); false when it cannot be
  // opened or is a device (CON, AUX, NUL), which DOS opens by name from any
  // directory.
  bool open_for_reading(const std::string& path);
  // Creates a new, empty file of a name no other file has in the existing
  // directory `directory` (5Ah, DOS 3 and later), open for writing; `path`
  // gets its full name.
  bool create_unique(const std::string& directory, std::string* path);
  // The same in a buffer: `path` holds the directory and its backslash
  // (none for the current directory), and 13 bytes more for the name DOS
  // appends, with its zero. For a program that keeps its paths out of the
  // string library.
  bool create_unique(char* path);
  // Reads up to `size` bytes; the count read (0 at the end), or -1 on an
  // error.
  int read(void* buffer, uint16_t size);
  // Writes `size` bytes; the count written, fewer on a full disk, or -1 on
  // an error.
  int write(const void* data, uint16_t size);
  // Moves to `offset` from the start (4200h).
  bool seek(uint32_t offset);
  // The file's size (4202h); the position is then its end.
  bool size(uint32_t* size);
  // Sets the time of modification, as a DOS date and time (5701h), kept
  // when the file is closed.
  bool set_time(uint16_t date, uint16_t time);
  // Closes the file (3Eh); false when DOS could not write out what it held.
  bool close();

 private:
  bool open_ = false;
  uint16_t handle_ = 0;
};

// The name DOS gives an existing directory once resolved (TRUENAME, 60h):
// drive, full directory, upper case, "." and ".." gone ("C:\" for a root,
// "C:\QM" below it); false when `path` names no directory.
bool canonical_directory(const std::string& path, std::string* name);

// A handle's device information (IOCTL 4400h); false when it is not open.
bool device_information(uint16_t handle, uint16_t* information);
constexpr uint16_t kIsDevice = 0x80;
constexpr uint16_t kIsConsoleInput = 0x01;

#endif  // SYSTEM_DOS_DOS_H_
