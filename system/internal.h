// Helpers shared by the system layer's own files; not part of its interface.
#ifndef SYSTEM_INTERNAL_H_
#define SYSTEM_INTERNAL_H_

#include <string>
#include <vector>

// Writes all of `size` bytes at `data` to `fd`, retrying short writes and
// interruptions. False, with errno set, on failure.
bool write_all(int fd, const char* data, size_t size);
inline bool write_all(int fd, const std::string& text) {
  return write_all(fd, text.data(), text.size());
}

// An absolute host path for `path`, without symlinks where it exists; a
// relative path that does not exist is taken from the current folder.
std::string absolute_host_path(const std::string& path);

// Installs the handlers that put the terminal back as it was before the
// program ends by a signal, and ignores SIGPIPE so that a closed output
// shows as a failed write.
void install_break_handling();

// Registers a function that the break handling calls, before the program
// ends by a signal, to remove what must not outlive it (a half-written
// file). It must be async-signal-safe. Null removes it.
void set_break_cleanup(void (*cleanup)());

// A file that must not outlive a failure: removed when the guard goes
// without keep(), and by the break handling when the program ends by a
// signal meanwhile. One guard at a time.
class PartialFile {
 public:
  explicit PartialFile(std::string host_path);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  const std::string& path() const { return path_; }
  // The file is complete: leave it.
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// Starts `program` (a host path) with `arguments` (argument zero first) in
// the host folder `folder`, with this process's environment and the drive
// layer's state, and waits for it. Returns its exit status, or -1 when it
// could not be started; `start_error` (if given) receives errno then. A
// child ended by SIGINT or SIGQUIT ends this process the same way, as a
// user's Ctrl-C ends the whole program on DOS.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, int* start_error = nullptr);

#endif  // SYSTEM_INTERNAL_H_
