// Extraction into a DOS directory, shared by our self-extracting archive
// programs and by the host's runner of DOS programs, whatever the archive's
// format. Before anything is written, every member's header is read: an
// archive with a member that is not a plain file or folder, or that would
// land outside the target, is refused whole. Each file is then written to a
// temporary file beside its final name, its data checked as it is read, and
// only once every member has arrived intact are they all renamed over their
// final names, so an older file is replaced whole or kept, and a damaged
// archive leaves nothing behind.
// Names match existing files and folders as the target's disk matches them.
#ifndef ARCHIVE_EXTRACTOR_H_
#define ARCHIVE_EXTRACTOR_H_

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct archive;

// The status of an extraction that failed, after its message.
constexpr int kExtractionFailed = 1;

// The folder an extraction writes into, as the disk that holds it sees it.
// The extractor knows nothing of drives: the target turns names below it
// into host paths, matching existing entries as its disk does (on a DOS
// drive whatever their letter case), and refuses names that would lead out
// of it (through a host link, say).
class Target {
 public:
  virtual ~Target() = default;
  // The target's DOS path ("C:\QM", "C:\"), for messages.
  virtual std::string dos_path() const = 0;
  // Sets `host_path` to the host path of `names` (the names below the
  // target, none for the target itself); false when they lead out of it.
  virtual bool resolve(const std::vector<std::string>& names, std::string* host_path) const = 0;
  // Tells the target that the extractor has just made the entry at
  // `host_path`, as resolve() gave it: a folder, or a file renamed into
  // place. The extractor owns the target while it runs, so a target that
  // keeps what it has read of its folders keeps it up to date from these,
  // and later members find the entry whatever their letter case; a target
  // that reads its disk at every resolution needs nothing.
  virtual void made(const std::string& host_path) const { (void)host_path; }
};

// What one extraction works with.
struct Extraction {
  const Target* target = nullptr;
  std::string program;  // the program's DOS path, for messages
  mode_t umask = 0;
  // Called with the DOS path of each file ("C:\QM\SUB\A.TXT") once it is
  // in place, so that the caller can report progress; may be empty.
  std::function<void(const std::string& file)> on_file;
};

// How an extraction ended.
enum class ExtractionOutcome {
  kExtracted,
  kDamaged,          // the archive cannot be read on, or a member's data is wrong
  kNotFileOrFolder,  // a member is a link, a device, a FIFO or a socket
  kLeadsOutside,     // a member's name is absolute or leads out of the target
  kDiskFull,
  kCannotWrite,      // a member cannot be written for any other reason
};

// The outcome of an extraction with what it concerns. A failure before the
// files are renamed into place (a refused member, a damaged one, a full
// disk) leaves nothing written: no file, and no folder it made; one of the
// renames themselves leaves the files before it in place, and never a
// partly written file.
struct ExtractionResult {
  ExtractionOutcome outcome = ExtractionOutcome::kExtracted;
  std::string member;  // as stored: the member refused or not written
  std::string reason;  // kDamaged: what is wrong with the archive
  int error = 0;       // kCannotWrite: the errno of the failed call

  bool extracted() const { return outcome == ExtractionOutcome::kExtracted; }
};

// The line that says why `result` failed, as users read it: "Damaged
// archive PROGRAM: REASON", "Refused NAME: it is not a file or folder",
// "Refused NAME: it leads outside TARGET", "Insufficient disk space",
// "Cannot extract NAME: ERROR". Empty for kExtracted.
std::string extraction_message(const ExtractionResult& result, const Extraction& extraction);

// The line that reports the file at the DOS path `file` in place.
std::string extracted_file_line(const std::string& file);

// The exit status of a program whose extraction ended with `result`: 0, or
// kExtractionFailed.
int extraction_status(const ExtractionResult& result);

// One member as the archive describes it.
struct Member {
  enum class Kind { kFile, kFolder, kOther };
  std::string name;  // as stored; both slashes separate names
  Kind kind = Kind::kOther;
  mode_t perm = 0644;
  bool has_time = false;
  struct timespec time = {0, 0};
};

// The members of an archive, one after another, with their data.
class MemberReader {
 public:
  enum class Next { kMember, kEnd, kDamaged };
  virtual ~MemberReader() = default;
  // Moves to the next member and describes it in `member`; kEnd after the
  // last; kDamaged, with `reason` set, when the archive cannot be read on.
  virtual Next next(Member* member, std::string* reason) = 0;
  // Reads the current member's next block of data where the reader holds
  // it: sets `block` to its bytes, valid until the next call, and returns
  // their count; 0 once all of the data has arrived and checked, or -1 with
  // `reason` set when it is damaged (a wrong checksum or length) or cannot
  // be decoded. Handing the reader's own block on spares a copy of every
  // byte.
  virtual long read(const char** block, std::string* reason) = 0;
  // Passes over the current member's data without checking it; false, with
  // `reason` set, when the archive cannot be read on.
  virtual bool skip(std::string* reason) = 0;
};

// Opens the archive at its first member; null, with `reason` set, when it
// cannot be opened. Called once for the check and once for the extraction.
using MemberReaderSource = std::function<std::unique_ptr<MemberReader>(std::string* reason)>;

// A reader over a libarchive handle that is open for reading; it frees the
// handle.
std::unique_ptr<MemberReader> read_members(struct archive* reader);

// Checks every member's header, then writes them in order into temporary
// files in the target (making the folders), and once all have arrived
// renames them into place, calling extraction.on_file as each file is in
// place. Returns the first
// failure: a refused member, a damaged archive (kDamaged, also when `open`
// fails), a full disk or a member that cannot be written; kExtracted when
// every member is in place.
ExtractionResult extract_members(const MemberReaderSource& open, const Extraction& extraction);

// ---- Looking into an archive without writing anything ----------------------

// One member as a look into the archive finds it: its data read through.
struct MemberSummary {
  std::string name;  // as stored
  Member::Kind kind = Member::Kind::kOther;
  unsigned long size = 0;  // the bytes of its data
  uint32_t checksum = 0;   // their CRC-32
};

// How far a look goes.
enum class Survey {
  kList,  // every member's header and data, read and summed
  kTest,  // the same after extraction's own check of every member's kind
          // and name, judged by the extraction's target; a member
          // extraction would refuse, or a damaged one, fails the test
          // before any summary is handed on
};

// A target that judges member names by themselves, without a disk: a name
// stays below it unless it is absolute or climbs out. For a test, which
// writes nothing; `dos_path` names it in messages.
class NamesOnlyTarget : public Target {
 public:
  explicit NamesOnlyTarget(std::string dos_path) : dos_path_(std::move(dos_path)) {}
  std::string dos_path() const override { return dos_path_; }
  bool resolve(const std::vector<std::string>&, std::string* host_path) const override {
    host_path->clear();
    return true;
  }

 private:
  std::string dos_path_;
};

// Reads every member of the archive in order and calls `on_member` with
// each one's summary; with kTest, only once all of them passed extraction's
// check and every member's data was read whole and found right, so that a
// test of a damaged archive lists none. Writes nothing. Returns the first
// failure as extract_members would (kDamaged for an archive that cannot be
// read on, also when a member's data is wrong), or kExtracted when every
// member was read.
ExtractionResult survey_members(const MemberReaderSource& open, const Extraction& extraction,
                                Survey survey,
                                const std::function<void(const MemberSummary&)>& on_member);

// The process's umask, left as it is.
mode_t process_umask();

#endif  // ARCHIVE_EXTRACTOR_H_
