// A temporary file that is removed unless it is complete, also when a break
// or a signal ends the program, for COPY and the archive programs.
#ifndef HOSTIO_PARTIAL_FILE_H_
#define HOSTIO_PARTIAL_FILE_H_

#include <string>
#include <vector>

// A new temporary file that must not outlive a failure: created from
// `pattern` (a host path ending in "XXXXXX") with the break signals held
// until it is under guard, removed when the guard goes without keep(), and
// by the break handling when the program ends by a signal meanwhile. One
// guard at a time.
class PartialFile {
 public:
  explicit PartialFile(std::string pattern);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  // The new file's descriptor, which the caller closes; -1, with errno set,
  // when it could not be created.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file is complete: leave it.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_;
};

// New temporary files that wait to be renamed into place together, none of
// which may outlive a failure: each created from a pattern as PartialFile
// makes one, all removed when the group goes without keep_all(), and by the
// break handling when the program ends by a signal meanwhile. A group takes
// the place of a PartialFile: one guard at a time. Each file is put under
// guard before it is made, so no break needs holding: the handler finds it
// by its name, which is complete once the file exists.
class PartialFiles {
 public:
  PartialFiles() = default;
  ~PartialFiles();
  PartialFiles(const PartialFiles&) = delete;
  PartialFiles& operator=(const PartialFiles&) = delete;
  // Creates a new file from `pattern` (a host path ending in "XXXXXX") and
  // puts it under guard with the others: its descriptor, which the caller
  // closes, or -1 with errno set.
  int create(const std::string& pattern);
  // The path of the file created `index`th (from 0).
  const std::string& path(size_t index) const { return *paths_[index]; }
  size_t size() const { return paths_.size(); }
  // Every file is where it belongs, renamed or removed: leave them all.
  void keep_all();

 private:
  // The paths, each in a node of the list that the break handling walks.
  std::vector<const std::string*> paths_;
};

#endif  // HOSTIO_PARTIAL_FILE_H_
