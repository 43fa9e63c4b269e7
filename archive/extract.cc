// The extractor stub of a self-extracting archive program. Run as
// "NAME /eDIR" it unpacks its archive into the DOS directory DIR (the
// current directory without /e), one line per file once it is in place.
// Before it writes anything it verifies the archive's checksum and reads
// every member's header: an archive with a member that is not a plain file
// or folder, or that would land outside DIR, is refused whole.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// What one extraction works with.
struct Extraction {
  ResolvedPath target;
  std::string program;  // the program's DOS path, for messages
  mode_t umask = 0;
};

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

std::string damaged(const std::string& program, const std::string& reason) {
  return "Damaged archive " + program + ": " + reason;
}

std::string write_error(int error, const std::string& member) {
  if (error == ENOSPC || error == EDQUOT) return "Insufficient disk space";
  return "Cannot extract " + member + ": " + std::strerror(error);
}

std::string leads_outside(const std::string& member, const Extraction& extraction) {
  return "Refused " + member + ": it leads outside " + extraction.target.dos();
}

bool is_plain_file(struct archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

bool is_folder(struct archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

// The names below the target that the member `member` lands at, with "."
// dropped and ".." taken back; false when the name is absolute or climbs out
// on the way. Both slashes separate names, as in every DOS path.
bool names_below_target(const std::string& member, std::vector<std::string>* names) {
  if (has_drive_letter(member) || (!member.empty() && is_dos_separator(member[0]))) return false;
  names->clear();
  std::string name;
  for (size_t i = 0; i <= member.size(); ++i) {
    if (i < member.size() && !is_dos_separator(member[i])) {
      name += member[i];
      continue;
    }
    if (name == "..") {
      if (names->empty()) return false;
      names->pop_back();
    } else if (!name.empty() && name != ".") {
      names->push_back(name);
    }
    name.clear();
  }
  return true;
}

// The first `count` of `names` below the target, resolved through the drive
// layer, so that a name matches an existing entry whatever its letter case.
bool resolve_below_target(const Extraction& extraction, const std::vector<std::string>& names,
                          size_t count, ResolvedPath* resolved) {
  std::string path = extraction.target.dos();
  for (size_t i = 0; i < count; ++i) path += (path.back() == '\\' ? "" : "\\") + names[i];
  return drive_layer().resolve(path, resolved);
}

// Why the member may not be extracted, naming it; empty when it may. DOS
// archives hold files and folders only, so links, devices, FIFOs and
// sockets are refused by their kind alone; a name is refused when it is
// absolute, climbs out of the target, or does not resolve through the drive
// layer (which refuses host links that leave the drive).
std::string refusal(struct archive_entry* entry, const Extraction& extraction) {
  const std::string member = archive_entry_pathname(entry);
  if (!is_plain_file(entry) && !is_folder(entry)) {
    return "Refused " + member + ": it is not a file or folder";
  }
  std::vector<std::string> names;
  ResolvedPath resolved;
  if (!names_below_target(member, &names) || (is_plain_file(entry) && names.empty()) ||
      !resolve_below_target(extraction, names, names.size(), &resolved)) {
    return leads_outside(member, extraction);
  }
  return "";
}

// Creates the folder unless it exists. Returns an error message, or empty.
std::string make_folder(const ResolvedPath& folder, const std::string& member) {
  if (mkdir(folder.host.c_str(), 0777) == 0) return "";
  const int error = errno;
  struct stat info;
  if (error == EEXIST && stat(folder.host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "";
  return write_error(error == EEXIST ? ENOTDIR : error, member);
}

// Holds back the break signals while a temporary file is created and put
// under guard, so that no break ends the program between the two.
class BreaksHeld {
 public:
  BreaksHeld() {
    sigset_t breaks;
    sigemptyset(&breaks);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&breaks, signal_number);
    sigprocmask(SIG_BLOCK, &breaks, &previous_);
  }
  ~BreaksHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  BreaksHeld(const BreaksHeld&) = delete;
  BreaksHeld& operator=(const BreaksHeld&) = delete;

 private:
  sigset_t previous_;
};

// Copies the current member's data to `fd`. Returns an error message, or
// empty.
std::string write_data(struct archive* reader, int fd, const std::string& member,
                       const Extraction& extraction) {
  static char buffer[1 << 16];
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
    if (got == 0) return "";
    if (got < 0) return damaged(extraction.program, error_of(reader));
    if (!write_all(fd, buffer, static_cast<size_t>(got))) return write_error(errno, member);
  }
}

// The member's permission bits without set-id or sticky bits, writable by
// its owner (a DOS file carries no such bits), under the umask; and its
// time of modification.
std::string set_attributes(int fd, struct archive_entry* entry, const std::string& member,
                           const Extraction& extraction) {
  const mode_t mode = ((archive_entry_perm(entry) & 0777) | S_IWUSR) & ~extraction.umask;
  if (fchmod(fd, mode) != 0) return write_error(errno, member);
  if (!archive_entry_mtime_is_set(entry)) return "";
  const struct timespec times[2] = {{0, UTIME_NOW},
                                    {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
  return futimens(fd, times) == 0 ? "" : write_error(errno, member);
}

// Writes the member to a temporary file in its folder and renames it over
// `file` only once complete and closed, so an older file is replaced whole
// or kept as it was. The temporary file goes on any failure, and through
// the break handling when a signal ends the program meanwhile. Returns an
// error message, or empty.
std::string extract_file(struct archive* reader, struct archive_entry* entry,
                         const ResolvedPath& file, const Extraction& extraction) {
  const std::string member = archive_entry_pathname(entry);
  std::string temporary = file.host.substr(0, file.host.rfind('/')) + "/.sfx-XXXXXX";
  std::unique_ptr<PartialFile> partial;
  int fd;
  int error;
  {
    BreaksHeld held;
    fd = mkostemp(&temporary[0], O_CLOEXEC);
    error = errno;
    if (fd >= 0) partial = std::make_unique<PartialFile>(temporary);
  }
  if (fd < 0) return write_error(error, member);
  std::string message = write_data(reader, fd, member, extraction);
  if (message.empty()) message = set_attributes(fd, entry, member, extraction);
  if (close(fd) != 0 && message.empty()) message = write_error(errno, member);
  if (message.empty() && rename(temporary.c_str(), file.host.c_str()) != 0) {
    message = write_error(errno, member);
  }
  if (message.empty()) partial->keep();
  return message;
}

// Puts one checked member in place, with any folders above it. Returns an
// error message, or empty.
std::string place_member(struct archive* reader, struct archive_entry* entry,
                         const Extraction& extraction) {
  const std::string member = archive_entry_pathname(entry);
  std::vector<std::string> names;
  if (!names_below_target(member, &names)) return leads_outside(member, extraction);
  ResolvedPath path;
  for (size_t count = 1; count <= names.size(); ++count) {
    if (!resolve_below_target(extraction, names, count, &path)) {
      return leads_outside(member, extraction);
    }
    if (count < names.size() || is_folder(entry)) {
      const std::string message = make_folder(path, member);
      if (!message.empty()) return message;
    }
  }
  return is_folder(entry) ? "" : extract_file(reader, entry, path, extraction);
}

// Runs `pass` over the members of the archive. Returns kFailed, after
// writing the message, at the first member `pass` refuses (it returns a
// message) or when the archive is damaged; 0 otherwise.
int for_each_member(int fd, const Payload& payload, const Extraction& extraction,
                    const std::function<std::string(struct archive*, struct archive_entry*)>& pass) {
  struct archive* reader = archive_read_new();
  std::string message;
  if (open_payload(reader, fd, payload) != ARCHIVE_OK) {
    message = damaged(extraction.program, error_of(reader));
  }
  while (message.empty()) {
    struct archive_entry* entry;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN || archive_entry_pathname(entry) == nullptr) {
      message = damaged(extraction.program, error_of(reader));
    } else {
      message = pass(reader, entry);
    }
  }
  archive_read_free(reader);
  return message.empty() ? 0 : fail(message);
}

// Checks the whole archive before anything is written: its checksum, then
// every member's header and data as the archive library reads them.
int check_archive(int fd, const Payload& payload, const Extraction& extraction) {
  std::string reason;
  if (!verify_payload(fd, payload, &reason)) return fail(damaged(extraction.program, reason));
  return for_each_member(fd, payload, extraction, [&](struct archive* reader,
                                                      struct archive_entry* entry) {
    const std::string refused = refusal(entry, extraction);
    if (!refused.empty()) return refused;
    return archive_read_data_skip(reader) == ARCHIVE_OK ? ""
                                                        : damaged(extraction.program, error_of(reader));
  });
}

int extract(int fd, const Payload& payload, const Extraction& extraction) {
  const std::string prefix = extraction.target.names.empty() ? extraction.target.dos()
                                                             : extraction.target.dos() + "\\";
  return for_each_member(fd, payload, extraction, [&](struct archive* reader,
                                                      struct archive_entry* entry) {
    const std::string message = place_member(reader, entry, extraction);
    if (message.empty() && !is_folder(entry)) {
      std::string name = archive_entry_pathname(entry);
      for (char& c : name) {
        if (c == '/') c = '\\';
      }
      write_line("  Extracting " + prefix + name);
    }
    return message;
  });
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
  // A disk image is a write-protected disk; what is below the target is on
  // the same disk.
  if (target->read_only) {
    *message = "Access denied - " + (directory.empty() ? target->dos() : directory);
    return false;
  }
  return true;
}

mode_t process_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_system(argv[0])) return kFailed;
  Extraction extraction;
  extraction.program = program_path();
  extraction.umask = process_umask();
  std::string message;
  if (!find_target(argc, argv, &extraction.target, &message)) return fail(message);

  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  Payload payload;
  const Trailer trailer = self < 0 ? Trailer::kMissing : find_payload(self, &payload);
  if (trailer == Trailer::kMissing) return fail("No archive in " + extraction.program);
  if (trailer == Trailer::kWithoutChecksum) {
    return fail(damaged(extraction.program, "no checksum (an archive of an older format)"));
  }
  int status = check_archive(self, payload, extraction);
  if (status == 0) status = extract(self, payload, extraction);
  close(self);
  return status;
}
