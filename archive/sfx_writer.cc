// Writing self-extracting archive programs (archive/sfx.h).
#include <archive.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/sfx.h"
#include "hostio/file_io.h"

namespace {

constexpr size_t kBlock = 1 << 16;

// The program being written: every byte of the archive passes here, so the
// checksum covers exactly what lands in the file.
struct ProgramFile {
  int fd;
  uint64_t size;
  uint32_t checksum;
};

la_ssize_t write_to_program(struct archive* writer, void* data, const void* block, size_t size) {
  ProgramFile* program = static_cast<ProgramFile*>(data);
  if (!write_all(program->fd, block, size)) {
    archive_set_error(writer, errno, "%s", std::strerror(errno));
    return -1;
  }
  program->checksum = crc32_update(program->checksum, block, size);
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

bool write_archive(ProgramFile* program, const std::function<bool(struct archive*)>& add_members,
                   Compression compression, std::string* error) {
  struct archive* writer = archive_write_new();
  if (compression == Compression::kGzip) archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // Without padding, the archive ends where its data does.
  archive_write_set_bytes_in_last_block(writer, 1);
  bool ok = archive_write_open(writer, program, nullptr, write_to_program, nullptr) == ARCHIVE_OK &&
            add_members(writer);
  if (!ok) *error = error_of(writer);
  if (archive_write_close(writer) != ARCHIVE_OK && ok) {
    *error = error_of(writer);
    ok = false;
  }
  archive_write_free(writer);
  return ok;
}

bool write_trailer(const ProgramFile& program, uint64_t begin) {
  const std::string trailer = make_trailer(Payload{begin, begin + program.size, program.checksum});
  return write_all(program.fd, trailer.data(), trailer.size());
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
                          std::string* error, Compression compression) {
  const std::string target = final_path(out);
  std::string temporary = folder_of(target) + "/.mksfx-XXXXXX";
  ProgramFile program{mkostemp(&temporary[0], O_CLOEXEC), 0, 0};
  if (program.fd < 0) {
    *error = out + ": " + std::strerror(errno);
    return false;
  }
  bool ok = copy_stub(stub, program.fd, error);
  const off_t begin = lseek(program.fd, 0, SEEK_END);
  ok = ok && write_archive(&program, add_members, compression, error);
  if (ok && (begin < 0 || !write_trailer(program, static_cast<uint64_t>(begin)) ||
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
