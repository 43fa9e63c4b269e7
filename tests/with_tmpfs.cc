// with_tmpfs SIZE DIR LISTING PROGRAM ARG...
// Runs PROGRAM with a fresh tmpfs of SIZE mounted on DIR in a mount
// namespace of its own, so that a test can fill a disk for real. Afterwards
// writes every file left in DIR, with its size, to LISTING (the tmpfs is
// gone once this program ends) and exits with PROGRAM's status. Exits with
// 77 when the kernel refuses the namespace or the mount.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: with_tmpfs SIZE DIR LISTING PROGRAM ARG...\n");
    return 2;
  }
  const std::string options = std::string("size=") + argv[1];
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", argv[2], "tmpfs", 0, options.c_str()) != 0) {
    std::fprintf(stderr, "with_tmpfs: cannot mount a tmpfs: %s\n", std::strerror(errno));
    return 77;
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::ofstream listing(argv[3]);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2])) {
    if (entry.is_regular_file()) {
      listing << std::filesystem::relative(entry.path(), argv[2]).string() << " "
              << entry.file_size() << "\n";
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
