#include "archive/extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <unordered_map>

#include "archive/crc32.h"
#include "rules/dos_path.h"
#include "rules/path_names.h"
#include "hostio/file_io.h"
#include "hostio/partial_file.h"

namespace {

using Outcome = ExtractionOutcome;

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

// What a step returns when it has done its part.
const ExtractionResult kDone;

ExtractionResult damaged(const std::string& reason) {
  return {Outcome::kDamaged, "", reason, 0};
}

// A failure to write the member, from the errno of the call that failed.
ExtractionResult write_error(int error, const std::string& member) {
  if (error == ENOSPC || error == EDQUOT) return {Outcome::kDiskFull, "", "", 0};
  return {Outcome::kCannotWrite, member, "", error};
}

ExtractionResult leads_outside(const std::string& member) {
  return {Outcome::kLeadsOutside, member, "", 0};
}

// The members of a libarchive archive. Hard links are no plain files: DOS
// archives hold files and folders only.
class LibarchiveMembers : public MemberReader {
 public:
  explicit LibarchiveMembers(struct archive* reader) : reader_(reader) {}
  ~LibarchiveMembers() override { archive_read_free(reader_); }
  LibarchiveMembers(const LibarchiveMembers&) = delete;
  LibarchiveMembers& operator=(const LibarchiveMembers&) = delete;

  Next next(Member* member, std::string* reason) override {
    read_ = 0;
    struct archive_entry* entry;
    const int status = archive_read_next_header(reader_, &entry);
    if (status == ARCHIVE_EOF) return Next::kEnd;
    if (status < ARCHIVE_WARN || archive_entry_pathname(entry) == nullptr) {
      *reason = error_of(reader_);
      return Next::kDamaged;
    }
    member->name = archive_entry_pathname(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFREG && archive_entry_hardlink(entry) == nullptr) {
      member->kind = Member::Kind::kFile;
    } else {
      member->kind = type == AE_IFDIR ? Member::Kind::kFolder : Member::Kind::kOther;
    }
    member->perm = archive_entry_perm(entry);
    member->has_time = archive_entry_mtime_is_set(entry) != 0;
    member->time = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    return Next::kMember;
  }

  long read(const char** block, std::string* reason) override {
    const void* data;
    size_t size;
    la_int64_t offset;
    const int status = archive_read_data_block(reader_, &data, &size, &offset);
    if (status == ARCHIVE_EOF) return 0;
    if (status != ARCHIVE_OK) {
      *reason = error_of(reader_);
      return -1;
    }
    // Our archives and DOS's hold no sparse files: a block that does not
    // follow the one before is no data of theirs.
    if (offset != read_) {
      *reason = "a member's data has holes";
      return -1;
    }
    read_ += static_cast<la_int64_t>(size);
    *block = static_cast<const char*>(data);
    return static_cast<long>(size);
  }

  bool skip(std::string* reason) override {
    if (archive_read_data_skip(reader_) == ARCHIVE_OK) return true;
    *reason = error_of(reader_);
    return false;
  }

 private:
  struct archive* reader_;
  la_int64_t read_ = 0;  // the bytes of the current member's data read so far
};

// The names below the target that the member `member` lands at, with "."
// dropped and ".." taken back; false when the name is absolute or climbs out
// on the way. Both slashes separate names, as in every DOS path.
bool names_below_target(const std::string& member, std::vector<std::string>* names) {
  if (reach_below_folder(member.data(), static_cast<int>(member.size())) == Reach::kOutside) {
    return false;
  }
  *names = walk_dos_path(member, {});
  return true;
}

// The host path of the first `count` of `names` below the target.
bool resolve_below_target(const Extraction& extraction, const std::vector<std::string>& names,
                          size_t count, std::string* host_path) {
  return extraction.target->resolve(
      std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(count)), host_path);
}

// Why the member may not be extracted by its kind and name alone, with the
// names below the target it lands at; kDone when it may. Links, devices,
// FIFOs and sockets are refused by their kind; a name when it is absolute
// or climbs out of the target, and a file's when it names the target.
ExtractionResult judge_member(const Member& member, std::vector<std::string>* names) {
  if (member.kind == Member::Kind::kOther) return {Outcome::kNotFileOrFolder, member.name, "", 0};
  if (!names_below_target(member.name, names) ||
      (member.kind == Member::Kind::kFile && names->empty())) {
    return leads_outside(member.name);
  }
  return kDone;
}

// Why the member may not be extracted; kDone when it may: judge_member's
// reasons, and a name that does not resolve below the target (the target
// refuses host links that lead out).
ExtractionResult refusal(const Member& member, const Extraction& extraction) {
  std::vector<std::string> names;
  const ExtractionResult judged = judge_member(member, &names);
  if (!judged.extracted()) return judged;
  std::string resolved;
  return resolve_below_target(extraction, names, names.size(), &resolved)
             ? kDone
             : leads_outside(member.name);
}

// The folders an extraction has made, in order: removed when it fails
// (those still empty), unless kept.
struct MadeFolders {
  std::vector<std::string> paths;
  bool kept = false;

  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    if (kept) return;
    for (auto folder = paths.rbegin(); folder != paths.rend(); ++folder) rmdir(folder->c_str());
  }
};

// What an extraction has made so far: the folders it created, and each
// file written to a temporary file in its folder, which waits for the end
// of the archive to be renamed to its final path. A failure before then
// leaves nothing: the temporary files go with the group, then the folders.
struct Staging {
  MadeFolders folders;  // first, so that it goes after the files in them
  PartialFiles temporaries;
  std::vector<std::string> finals;   // the host path of each temporary file's member
  std::vector<std::string> members;  // and its name as stored
  // The final paths by entry_key, so that a later member of the same name
  // in any letter case, or through another path to its folder, takes the
  // same one, and no folder is made in the place of one of them: the
  // target finds only what is on the disk.
  std::unordered_map<std::string, std::string> files;
  std::unordered_map<std::string, std::string> folder_keys;  // by folder path

  // The entry at `path` as one string whatever the letter case of its name
  // and the path to its folder: the folder's device and inode, and the
  // name in small letters; empty when the folder cannot be read.
  std::string entry_key(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    auto kept = folder_keys.find(folder);
    if (kept == folder_keys.end()) {
      struct stat info;
      if (stat(folder.empty() ? "/" : folder.c_str(), &info) != 0) return "";
      kept = folder_keys
                 .emplace(folder, std::to_string(info.st_dev) + ":" +
                                      std::to_string(info.st_ino) + "/")
                 .first;
    }
    std::string key = kept->second + path.substr(slash + 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
  }
};

// Creates the folder unless it exists, and notes it when it made it.
ExtractionResult make_folder(const std::string& folder, const std::string& member,
                             Staging* staging) {
  if (staging->files.count(staging->entry_key(folder)) != 0) return write_error(ENOTDIR, member);
  if (mkdir(folder.c_str(), 0777) == 0) {
    staging->folders.paths.push_back(folder);
    return kDone;
  }
  const int error = errno;
  struct stat info;
  if (error == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return kDone;
  }
  return write_error(error == EEXIST ? ENOTDIR : error, member);
}

// Reads the current member's data to its end, block by block, handing
// each to `take`; stops at the first failure, of the data or of `take`.
ExtractionResult for_each_block(
    MemberReader* reader, const std::function<ExtractionResult(const char*, size_t)>& take) {
  std::string reason;
  for (;;) {
    const char* block = nullptr;
    const long got = reader->read(&block, &reason);
    if (got == 0) return kDone;
    if (got < 0) return damaged(reason);
    const ExtractionResult taken = take(block, static_cast<size_t>(got));
    if (!taken.extracted()) return taken;
  }
}

// Copies the current member's data to `fd`.
ExtractionResult write_data(MemberReader* reader, int fd, const Member& member) {
  return for_each_block(reader, [&](const char* block, size_t size) {
    return write_all(fd, block, size) ? kDone : write_error(errno, member.name);
  });
}

// The member's permission bits without set-id or sticky bits, writable by
// its owner (a DOS file carries no such bits), under the umask; and its
// time of modification.
ExtractionResult set_attributes(int fd, const Member& member, const Extraction& extraction) {
  const mode_t mode = ((member.perm & 0777) | S_IWUSR) & ~extraction.umask;
  if (fchmod(fd, mode) != 0) return write_error(errno, member.name);
  if (!member.has_time) return kDone;
  const struct timespec times[2] = {{0, UTIME_NOW}, member.time};
  return futimens(fd, times) == 0 ? kDone : write_error(errno, member.name);
}

// The DOS path of the member below the target.
std::string dos_path_of(const std::string& member, const Extraction& extraction) {
  std::string path = extraction.target->dos_path();
  if (path.back() != '\\') path += '\\';
  path += member;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Writes the member's data, checked as it is read (a ZIP member's CRC-32,
// an LZH member's CRC-16), to a new temporary file in the folder of `file`,
// its final host path, and closes it; it waits there to be renamed.
ExtractionResult stage_file(MemberReader* reader, const Member& member, std::string file,
                            const Extraction& extraction, Staging* staging) {
  const std::string key = staging->entry_key(file);
  const auto earlier = staging->files.find(key);
  if (!key.empty() && earlier != staging->files.end()) file = earlier->second;
  // A folder would refuse the rename at the end, after others were made.
  struct stat info;
  if (lstat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return write_error(EISDIR, member.name);
  }
  const int fd = staging->temporaries.create(file.substr(0, file.rfind('/')) + "/.sfx-XXXXXX");
  if (fd < 0) return write_error(errno, member.name);
  staging->finals.push_back(file);
  staging->members.push_back(member.name);
  if (!key.empty()) staging->files.emplace(key, file);
  ExtractionResult result = write_data(reader, fd, member);
  if (result.extracted()) result = set_attributes(fd, member, extraction);
  if (close(fd) != 0 && result.extracted()) result = write_error(errno, member.name);
  return result;
}

// Judges the member as refusal() does, then makes its folders, with any
// above it, telling the target of each, so that later members find them
// whatever their letter case, or writes its file to a temporary one.
ExtractionResult stage_member(MemberReader* reader, const Member& member,
                              const Extraction& extraction, Staging* staging) {
  std::vector<std::string> names;
  const ExtractionResult judged = judge_member(member, &names);
  if (!judged.extracted()) return judged;
  const bool folder = member.kind == Member::Kind::kFolder;
  std::string path;
  for (size_t count = 1; count <= names.size(); ++count) {
    if (!resolve_below_target(extraction, names, count, &path)) return leads_outside(member.name);
    if (count < names.size() || folder) {
      const ExtractionResult made = make_folder(path, member.name, staging);
      if (!made.extracted()) return made;
      extraction.target->made(path);
    }
  }
  if (folder) return kDone;
  // The file is not there until the end: Staging, not the target, finds it
  // for a later member of its name.
  return stage_file(reader, member, path, extraction, staging);
}

// Renames every staged file over its final path, in the archive's order,
// so that of two members of one name the later wins, and reports each.
// Stops at the first rename that fails; the files not yet renamed go.
ExtractionResult place_staged(Staging* staging, const Extraction& extraction) {
  for (size_t i = 0; i < staging->finals.size(); ++i) {
    if (rename(staging->temporaries.path(i).c_str(), staging->finals[i].c_str()) != 0) {
      return write_error(errno, staging->members[i]);
    }
    if (extraction.on_file) extraction.on_file(dos_path_of(staging->members[i], extraction));
  }
  staging->temporaries.keep_all();
  staging->folders.kept = true;
  return kDone;
}

// Runs `pass` over the members of the archive. Returns the first failure of
// `pass`, or kDamaged when the archive cannot be opened or read on;
// kDone once `pass` has taken every member.
ExtractionResult for_each_member(
    const MemberReaderSource& open,
    const std::function<ExtractionResult(MemberReader*, const Member&)>& pass) {
  std::string reason;
  const std::unique_ptr<MemberReader> reader = open(&reason);
  if (reader == nullptr) return damaged(reason);
  for (;;) {
    Member member;
    switch (reader->next(&member, &reason)) {
      case MemberReader::Next::kEnd:
        return kDone;
      case MemberReader::Next::kDamaged:
        return damaged(reason);
      case MemberReader::Next::kMember: {
        const ExtractionResult result = pass(reader.get(), member);
        if (!result.extracted()) return result;
      }
    }
  }
}

// Checks every member's kind and name before anything is written, reading
// over their data.
ExtractionResult check_members(const MemberReaderSource& open, const Extraction& extraction) {
  return for_each_member(open, [&](MemberReader* reader, const Member& member) {
    const ExtractionResult refused = refusal(member, extraction);
    if (!refused.extracted()) return refused;
    std::string reason;
    return reader->skip(&reason) ? kDone : damaged(reason);
  });
}

// Reads the current member's data to its end, counting and summing it.
ExtractionResult sum_data(MemberReader* reader, MemberSummary* summary) {
  return for_each_block(reader, [summary](const char* block, size_t size) {
    summary->size += size;
    summary->checksum = crc32_update(summary->checksum, block, size);
    return kDone;
  });
}

}  // namespace

std::string extraction_message(const ExtractionResult& result, const Extraction& extraction) {
  switch (result.outcome) {
    case Outcome::kExtracted:
      return "";
    case Outcome::kDamaged:
      return "Damaged archive " + extraction.program + ": " + result.reason;
    case Outcome::kNotFileOrFolder:
      return "Refused " + result.member + ": it is not a file or folder";
    case Outcome::kLeadsOutside:
      return "Refused " + result.member + ": it leads outside " + extraction.target->dos_path();
    case Outcome::kDiskFull:
      return "Insufficient disk space";
    case Outcome::kCannotWrite:
      return "Cannot extract " + result.member + ": " + std::strerror(result.error);
  }
  return "";
}

std::string extracted_file_line(const std::string& file) { return "  Extracting " + file; }

int extraction_status(const ExtractionResult& result) {
  return result.extracted() ? 0 : kExtractionFailed;
}

std::unique_ptr<MemberReader> read_members(struct archive* reader) {
  return std::make_unique<LibarchiveMembers>(reader);
}

ExtractionResult extract_members(const MemberReaderSource& open, const Extraction& extraction) {
  Staging staging;
  const ExtractionResult staged =
      for_each_member(open, [&](MemberReader* reader, const Member& member) {
        return stage_member(reader, member, extraction, &staging);
      });
  return staged.extracted() ? place_staged(&staging, extraction) : staged;
}

ExtractionResult survey_members(const MemberReaderSource& open, const Extraction& extraction,
                                Survey survey,
                                const std::function<void(const MemberSummary&)>& on_member) {
  if (survey == Survey::kList) {
    return for_each_member(open, [&](MemberReader* reader, const Member& member) {
      MemberSummary summary{member.name, member.kind, 0, 0};
      const ExtractionResult summed = sum_data(reader, &summary);
      if (summed.extracted()) on_member(summary);
      return summed;
    });
  }
  // A test says nothing of an archive until all of it is known good.
  const ExtractionResult checked = check_members(open, extraction);
  if (!checked.extracted()) return checked;
  std::vector<MemberSummary> summaries;
  const ExtractionResult read = for_each_member(open, [&](MemberReader* reader, const Member& member) {
    summaries.push_back({member.name, member.kind, 0, 0});
    return sum_data(reader, &summaries.back());
  });
  if (!read.extracted()) return read;
  for (const MemberSummary& summary : summaries) on_member(summary);
  return kDone;
}

mode_t process_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}
