// A program for the tests to run that does nothing until a signal ends it,
// or for at most 30 seconds.
#include <unistd.h>

int main() {
  alarm(30);
  for (;;) pause();
}
