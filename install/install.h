// The installer's own logic: the run, the list file, the entry actions and
// the destination prompt, written against the system's operations alone.
#ifndef INSTALL_INSTALL_H_
#define INSTALL_INSTALL_H_

#include <memory>
#include <string>
#include <vector>

#include "install/list_limits.h"
#include "system/system.h"

// Where the installer came from: its directory ("A:\", with the trailing
// backslash; empty when its path has none) and its name ("INSTALL").
struct Source {
  std::string directory;
  std::string installer_name;
};

// The list file while it is read, and what was read from it.
struct ListFile {
  std::string path;
  std::unique_ptr<TextFile> file;
  std::string title;
  std::vector<std::string> entries;  // each an action character and a file name
};

// Runs the whole installation for the installer at `installer_path` and
// returns the exit status: 1 when it completed, 255 after any failure. A
// break at a prompt ends it through end_by_break.
int run_installation(const std::string& installer_path);

// Checks the disk set in the drive of the installer at `installer_path`,
// writing nothing anywhere: reads the list file from its disk, says which
// disk holds each entry, which entries no disk holds, whether each archive
// is intact, and how many bytes the installation needs. Returns 0 when the
// set would install from its disks in their order, 255 otherwise.
int check_disk_set(const std::string& installer_path);

// ---- The list file ---------------------------------------------------------

// Splits the installer's path into its directory and name. Always succeeds.
Source find_source_dir(const std::string& installer_path);

// Opens NAME.LST in the source directory. On failure writes "Unable to find
// file: PATH" (and has the system explain where it looked) or "Error
// opening file: PATH" and returns false.
bool open_list_file(const Source& source, ListFile* list);

// Reads line 1 into the title (its first 38 characters). Writes "Empty list
// file: PATH" and returns false when the file has no line, and "Error
// opening file: PATH" when it cannot be read.
bool read_title(ListFile* list);

// Reads line 2 into `destination`. Writes a message and returns false when
// the line is missing, longer than 142 characters or cannot be read.
bool read_default_destination(ListFile* list, std::string* destination);

// Reads the remaining lines, one entry per line that holds a word, and
// returns their count. Returns -1 after writing a message naming the list
// file when a word is longer than 12 characters, has no file name, holds
// control characters, or names a file outside its directory (a drive, the
// root, ".."); when there are more than 15 entries; or when the file cannot
// be read ("Error opening file: PATH").
int read_entries(ListFile* list);

// ---- The destination prompt ------------------------------------------------

// Names the product and the destination on a cleared screen and lets the
// user keep it with Enter or type another, normalised by split and merge.
// False, with the destination as it was, when a break ended the typing.
bool ask_destination(const std::string& title, std::string* destination);

// ---- The entry actions -----------------------------------------------------

enum class PassResult {
  kComplete,   // every entry performed, every copy succeeded
  kErrors,     // the pass went to the end, but a copy or archive failed
  kCancelled,  // the input ended at a disk prompt; the pass stopped there
  kBroken,     // a break at a disk prompt; the pass stopped there
};

// Performs the entries in list order: copies from the source, runs archives
// with the destination as their target, deletes from the destination.
PassResult process_entries(const std::vector<std::string>& entries,
                           const std::string& source_directory,
                           const std::string& destination_directory);

enum class DiskWait {
  kFound,        // the file is there
  kNoMoreInput,  // the input ended first, after a message
  kBroken,       // a break was struck at the prompt
};

// Asks for the next disk, and changes disks at each key struck, until
// `name` is in `directory`.
DiskWait wait_for_disk(const std::string& directory, const std::string& name);

// True when `name` exists in `directory` (or alone when it is empty).
bool has_file(const std::string& directory, const std::string& name);

// Copies `name` from one directory to the other through the interpreter's
// COPY, showing the command. A copy counts only when the interpreter says so
// and the new file is as long as the source. An older file of that name is
// set aside under NAME.~NN first (see set_file_aside) and removed once the
// new one is complete; on failure what the copy left is removed and the
// older file put back. One that cannot be removed or put back stays under
// its aside name, in a line "Older file kept as PATH". On failure writes
// "Error copying file..." (or nothing when the paths are too long) and
// returns false; a copy is not started when the older file cannot be set
// aside.
bool copy_file(const std::string& source_directory, const std::string& name,
               const std::string& destination_directory);

#endif  // INSTALL_INSTALL_H_
