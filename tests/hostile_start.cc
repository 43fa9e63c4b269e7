// hostile_start [--ignore-sigchld] [--close FD]... PROGRAM ARG...
// Starts PROGRAM (ARG is its argument zero) the way a careless or hostile
// caller might: with SIGCHLD ignored, or with descriptors closed.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int next = 1;
  for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
    if (std::strcmp(argv[next], "--ignore-sigchld") == 0) {
      signal(SIGCHLD, SIG_IGN);
    } else if (std::strcmp(argv[next], "--close") == 0 && next + 1 < argc) {
      close(std::atoi(argv[++next]));
    } else {
      return 2;
    }
  }
  if (argc - next < 2) return 2;
  execv(argv[next], argv + next + 1);
  return 127;
}
