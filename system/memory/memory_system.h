// An in-memory machine behind system/system.h, for testing the installer's
// logic in-process: drives (each a list of disks), files and folders, the
// real command interpreter run in-process over them (whose programs are
// archive programs alone), a console fed from a string, and any operation
// made to fail on request.
// Names are matched without regard to letter case, as on DOS.
#ifndef SYSTEM_MEMORY_MEMORY_SYSTEM_H_
#define SYSTEM_MEMORY_MEMORY_SYSTEM_H_

#include <map>
#include <string>
#include <vector>

// The operations that can be made to fail.
enum class Operation {
  kMakeDirectory,
  kChangeDirectory,
  kDeleteFile,
  kRenameFile,
  kReplaceFile,
  kRunCommand,     // nothing can be started: run_command gives -1
  kOpenTextFile,
  kReadText,       // one byte read from a text file: the read fails
  kWriteFile,      // one file written by COPY or an archive: the disk is full; COPY
                   // leaves half the file, as DOS's, an archive the older file
  kWriteOutput,    // one write to standard output
};

// A file whose content starts with this line is an archive program: each
// further line "NAME=CONTENT" is a member it unpacks into the folder named
// by its "/eDIR" argument (the current directory without one).
constexpr char kArchiveMagic[] = "#archive\n";

class MemorySystem {
 public:
  // Forgets everything: no drives, no files, empty input and output,
  // no failures planned, version 5, no COMSPEC.
  void reset();

  // Puts `disks` empty disks into drive `letter`; the first is in the drive.
  void map_drive(char letter, int disks = 1);
  // Writes `content` to `path` ("A:\DIR\NAME") on disk `disk` of its drive
  // (the one in the drive when -1), creating the folders on the way.
  void write_file(const std::string& path, const std::string& content, int disk = -1);
  void make_folder(const std::string& path, int disk = -1);
  // The content of a file on the disk in its drive; false when none.
  bool read_file(const std::string& path, std::string* content) const;
  // Every file of the disk in drive `letter`, by path below the root
  // ("QM\README.TXT") in the spelling it was created with.
  std::map<std::string, std::string> files(char letter) const;

  // Makes the `nth` next call of `operation` fail (1 = the very next).
  void fail(Operation operation, int nth = 1);

  std::map<std::string, std::string> environment;  // COMSPEC, PATH
  int major_version = 5;
  std::string input;            // the keys typed, in order
  std::string standard_output;  // what was written there
  std::string console;          // what was written straight to the console
  bool broken = false;          // a break ended the program (end_by_break)
  std::vector<std::string> commands;  // each command handed to the interpreter

  // ---- For the implementation of system/system.h --------------------------
  struct Node {
    bool folder = false;
    std::string name;  // the spelling it was created with
    std::string content;
  };
  using Disk = std::map<std::string, Node>;  // by upper-case path below the root
  struct Drive {
    std::vector<Disk> disks;
    std::vector<std::string> directory;  // current directory, below the root
  };
  struct Place {
    char drive = 0;
    std::vector<std::string> names;
    std::string key() const;  // the upper-case path below the root
  };

  bool resolve(const std::string& dos_path, Place* place) const;
  // Resolves `path` and creates the folders above it on disk `disk` (the
  // one in the drive when -1); null when the path cannot be resolved.
  Disk* make_folders(const std::string& path, int disk, Place* place);
  Disk* disk(char letter);
  const Disk* disk(char letter) const;
  Node* find(const Place& place);
  bool folder_exists(const Place& parent_of) const;
  // True when this call of `operation` is one planned to fail.
  bool fails(Operation operation);

  std::map<char, Drive> drives;
  char current_drive = 0;
  int disk_changes = 0;
  std::string program;

 private:
  std::map<Operation, std::vector<int>> planned_;  // countdowns
};

// The machine the memory implementation of system/system.h works on.
MemorySystem& memory_system();

#endif  // SYSTEM_MEMORY_MEMORY_SYSTEM_H_
