// A temporary file that is removed unless it is complete, also when a break
// or a signal ends the program, for COPY and the archive programs.
#ifndef HOSTIO_PARTIAL_FILE_H_
#define HOSTIO_PARTIAL_FILE_H_

#include <string>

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

#endif  // HOSTIO_PARTIAL_FILE_H_
