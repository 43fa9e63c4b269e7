// The extractor stub of a self-extracting archive program. Run as
// "NAME /eDIR" it unpacks its archive into the DOS directory DIR (the
// current directory without /e), one line per file, and refuses any member
// that would land outside that directory.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "archive/sfx.h"
#include "system/drives.h"
#include "system/internal.h"
#include "system/system.h"

namespace {

constexpr int kFailed = 1;

int fail(const std::string& message) {
  write_line(message);
  return kFailed;
}

// The depth below the target that the relative path `path` ends at, taken
// from `depth` levels below it; -1 when it climbs out on the way.
int depth_after(const std::string& path, int depth) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (name == "..") {
      if (--depth < 0) return -1;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth;
}

bool climbs_out(const std::string& path, int depth) {
  return (!path.empty() && path[0] == '/') || depth_after(path, depth) < 0;
}

// A member leaves the target by its own name, or as a link whose target
// lies outside; a symbolic link counts from the member's own folder.
bool leaves_target(struct archive_entry* entry) {
  const std::string name = archive_entry_pathname(entry);
  if (climbs_out(name, 0)) return true;
  const char* hardlink = archive_entry_hardlink(entry);
  if (hardlink != nullptr && climbs_out(hardlink, 0)) return true;
  const char* symlink = archive_entry_symlink(entry);
  return symlink != nullptr && climbs_out(symlink, depth_after(name, 0) - 1);
}

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

std::string damaged(const std::string& program, struct archive* reader) {
  return "Damaged archive " + program + ": " + error_of(reader);
}

std::string write_error(struct archive* writer, const std::string& member) {
  if (archive_errno(writer) == ENOSPC || archive_errno(writer) == EDQUOT) {
    return "Insufficient disk space";
  }
  return "Cannot extract " + member + ": " + error_of(writer);
}

std::string dos_name(std::string member) {
  for (char& c : member) {
    if (c == '/') c = '\\';
  }
  return member;
}

// Writes one member. A new file that cannot be completed is removed, also
// when a signal ends the program; an existing one is replaced only once the
// new one is complete (safe writes). Returns an error message, or empty.
std::string extract_member(struct archive* reader, struct archive* writer,
                           struct archive_entry* entry, const ResolvedPath& target,
                           const std::string& program) {
  const std::string member = archive_entry_pathname(entry);
  if (leaves_target(entry)) return "Refused " + member + ": it leads outside " + target.dos();
  const std::string host = target.host + "/" + member;
  struct stat info;
  std::unique_ptr<PartialFile> partial;
  if (archive_entry_filetype(entry) == AE_IFREG && lstat(host.c_str(), &info) != 0) {
    partial = std::make_unique<PartialFile>(host);
  }
  if (archive_write_header(writer, entry) < ARCHIVE_OK) return write_error(writer, member);
  const void* block;
  size_t size;
  la_int64_t offset;
  int status;
  while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK) {
      return write_error(writer, member);
    }
  }
  if (status != ARCHIVE_EOF) return damaged(program, reader);
  if (archive_write_finish_entry(writer) < ARCHIVE_OK) return write_error(writer, member);
  if (partial) partial->keep();
  return "";
}

int extract(struct archive* reader, struct archive* writer, const ResolvedPath& target,
            const std::string& program) {
  const std::string prefix = target.names.empty() ? target.dos() : target.dos() + "\\";
  for (;;) {
    struct archive_entry* entry;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN || archive_entry_pathname(entry) == nullptr) {
      return fail(damaged(program, reader));
    }
    const std::string error = extract_member(reader, writer, entry, target, program);
    if (!error.empty()) return fail(error);
    if (archive_entry_filetype(entry) != AE_IFDIR) {
      write_line("  Extracting " + prefix + dos_name(archive_entry_pathname(entry)));
    }
  }
  if (archive_write_close(writer) != ARCHIVE_OK) return fail(write_error(writer, "the last file"));
  return 0;
}

// The target of "/eDIR", or the current directory.
bool find_target(int argc, char** argv, ResolvedPath* target, std::string* message) {
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    if (strncasecmp(argv[i], "/e", 2) != 0) {
      *message = std::string("Invalid parameter - ") + argv[i];
      return false;
    }
    directory = argv[i] + 2;
  }
  if (directory.empty()) {
    *target = drive_layer().current_directory();
  } else if (!drive_layer().resolve(directory, target)) {
    *message = "Invalid drive specification - " + directory;
    return false;
  }
  struct stat info;
  if (stat(target->host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *message = "Invalid directory - " + (directory.empty() ? target->dos() : directory);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return kFailed;
  const std::string program = program_path();
  ResolvedPath target;
  std::string message;
  if (!find_target(argc, argv, &target, &message)) return fail(message);

  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  Payload payload;
  if (self < 0 || !find_payload(self, &payload)) return fail("No archive in " + program);
  // Member names are relative, so the secure flags below can hold them to
  // the target.
  if (chdir(target.host.c_str()) != 0) return fail("Invalid directory - " + target.dos());

  struct archive* reader = archive_read_new();
  struct archive* writer = archive_write_disk_new();
  // Safe writes put each file in place only when it is complete, so a full
  // disk never leaves a truncated file nor costs an older one.
  archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                             ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                             ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                             ARCHIVE_EXTRACT_SAFE_WRITES);
  archive_write_disk_set_standard_lookup(writer);
  int status;
  if (open_payload(reader, self, payload) != ARCHIVE_OK) {
    status = fail(damaged(program, reader));
  } else {
    status = extract(reader, writer, target, program);
  }
  archive_read_free(reader);
  archive_write_free(writer);
  close(self);
  return status;
}
