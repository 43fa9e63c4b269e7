// Writing self-extracting archive programs (archive/sfx.h).
#include <archive.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/sfx.h"
#include "hostio/file_io.h"

namespace {

constexpr size_t kBlock = 1 << 16;
constexpr size_t kZipEndRecord = 22;
constexpr size_t kZipCentralHeader = 46;
// The program being written: every byte of the archive passes here, so
// its size is what lands in the file.
struct ProgramFile {
  int fd;
  uint64_t size;
};

la_ssize_t write_to_program(struct archive* writer, void* data, const void* block, size_t size) {
  ProgramFile* program = static_cast<ProgramFile*>(data);
  if (!write_all(program->fd, block, size)) {
    archive_set_error(writer, errno, "%s", std::strerror(errno));
    return -1;
  }
  program->size += size;
  return static_cast<la_ssize_t>(size);
}

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

bool copy_stub(const std::string& stub, int out, std::string* error) {
  const int in = open(stub.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = "cannot copy the stub " + stub + ": " + std::strerror(errno);
    return false;
  }
  char buffer[kBlock];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    if (got < 0 || !write_all(out, buffer, static_cast<size_t>(got))) {
      *error = "cannot copy the stub " + stub + ": " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  close(in);
  return ok;
}

// Writes the ZIP archive of the members, each deflated at the best level.
bool write_archive(ProgramFile* program, const std::function<bool(struct archive*)>& add_members,
                   std::string* error) {
  struct archive* writer = archive_write_new();
  // Without padding, the archive ends where its data does.
  archive_write_set_bytes_in_last_block(writer, 1);
  bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
            archive_write_set_options(writer, "zip:compression=deflate,zip:compression-level=9") ==
                ARCHIVE_OK &&
            archive_write_open(writer, program, nullptr, write_to_program, nullptr) == ARCHIVE_OK &&
            add_members(writer);
  if (!ok) *error = error_of(writer);
  if (archive_write_close(writer) != ARCHIVE_OK && ok) {
    *error = error_of(writer);
    ok = false;
  }
  archive_write_free(writer);
  return ok;
}

uint32_t little_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void put_little_endian(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Counts the offsets of the ZIP archive that ends the file `fd`, written
// from `begin`, from the start of the file, as "zip -A" does: the end
// record's offset of the central directory and every central header's
// offset of its local header. The archive library writes no ZIP64 records
// for archives of a DOS program's size.
bool adjust_zip_offsets(int fd, uint64_t begin, uint64_t size) {
  std::vector<unsigned char> record;
  std::vector<unsigned char> directory;
  if (!read_zip_directory(FileBytes(fd, size), &record, &directory)) return false;
  const uint32_t base = static_cast<uint32_t>(begin);
  const uint32_t members = little_endian(&record[10], 2);
  size_t at = 0;
  for (uint32_t i = 0; i < members; ++i) {
    if (directory.size() - at < kZipCentralHeader) return false;
    unsigned char* header = &directory[at];
    put_little_endian(header + 42, little_endian(header + 42, 4) + base);
    at += kZipCentralHeader + little_endian(header + 28, 2) + little_endian(header + 30, 2) +
          little_endian(header + 32, 2);
  }
  put_little_endian(&record[16], little_endian(&record[16], 4) + base);
  const uint64_t directory_at = size - kZipEndRecord - directory.size();
  return at == directory.size() &&
         pwrite(fd, directory.data(), directory.size(), static_cast<off_t>(directory_at)) ==
             static_cast<ssize_t>(directory.size()) &&
         pwrite(fd, record.data(), record.size(), static_cast<off_t>(size - kZipEndRecord)) ==
             static_cast<ssize_t>(record.size());
}

// The file that `out` names: the target of a symbolic link, so that the
// temporary file lies on its file system and the link stays.
std::string final_path(const std::string& out) {
  char real[PATH_MAX];
  return realpath(out.c_str(), real) != nullptr ? real : out;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t process_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool write_self_extractor(const std::string& stub, const std::string& out,
                          const std::function<bool(struct archive*)>& add_members,
                          std::string* error) {
  const std::string target = final_path(out);
  std::string temporary = folder_of(target) + "/.mksfx-XXXXXX";
  ProgramFile program{mkostemp(&temporary[0], O_CLOEXEC), 0};
  if (program.fd < 0) {
    *error = out + ": " + std::strerror(errno);
    return false;
  }
  bool ok = copy_stub(stub, program.fd, error);
  const off_t begin = lseek(program.fd, 0, SEEK_END);
  ok = ok && write_archive(&program, add_members, error);
  if (ok && (begin < 0 ||
             !adjust_zip_offsets(program.fd, static_cast<uint64_t>(begin),
                                 static_cast<uint64_t>(begin) + program.size) ||
             fchmod(program.fd, 0755 & ~process_umask()) != 0)) {
    *error = out + ": " + std::strerror(errno);
    ok = false;
  }
  if (close(program.fd) != 0 && ok) {
    *error = out + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    *error = out + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}
