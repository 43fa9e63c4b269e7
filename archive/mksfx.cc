// mksfx: makes a self-extracting archive program from files.
//   mksfx [--stub STUB] OUT.EXE FILE...
// Each file becomes a member named by its base name. The stub is the
// extractor built beside mksfx unless --stub names another.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/sfx.h"

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string default_stub() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "sfxstub";
  return folder_of(std::string(self, static_cast<size_t>(length))) + "/sfxstub";
}

bool add_file(struct archive* writer, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    archive_set_error(writer, errno, "%s: not a readable file", path.c_str());
    if (fd >= 0) close(fd);
    return false;
  }
  const size_t slash = path.rfind('/');
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, info.st_mode & 0755);
  archive_entry_set_size(entry, info.st_size);
  archive_entry_set_mtime(entry, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  bool ok = archive_write_header(writer, entry) == ARCHIVE_OK;
  char buffer[1 << 16];
  ssize_t got;
  while (ok && (got = read(fd, buffer, sizeof buffer)) > 0) {
    ok = archive_write_data(writer, buffer, static_cast<size_t>(got)) == got;
  }
  archive_entry_free(entry);
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string stub = default_stub();
  if (arguments.size() >= 2 && arguments[0] == "--stub") {
    stub = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: mksfx [--stub STUB] OUT.EXE FILE...\n");
    return 2;
  }
  const std::vector<std::string> files(arguments.begin() + 1, arguments.end());
  std::string error;
  const bool ok = write_self_extractor(stub, arguments[0], [&](struct archive* writer) {
    for (const std::string& file : files) {
      if (!add_file(writer, file)) return false;
    }
    return true;
  }, &error);
  if (!ok) {
    std::fprintf(stderr, "mksfx: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
