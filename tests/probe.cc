// A program for the tests to run: it reports its arguments and folder on
// standard output and ends with the status named by "exit=N".
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 0; i < argc; ++i) {
    std::printf("arg%d=%s\n", i, argv[i]);
    if (std::strncmp(argv[i], "exit=", 5) == 0) status = std::atoi(argv[i] + 5);
  }
  char folder[4096];
  if (getcwd(folder, sizeof folder) != nullptr) std::printf("cwd=%s\n", folder);
  return status;
}
