// What must not outlive a break, on a host: the functions the break handling
// calls before the program ends by a signal, and the holding of breaks while
// something is made and put under guard. Below everything that runs on a
// host, so that the archive programs guard their files as the host system
// does.
#ifndef HOSTIO_CLEANUPS_H_
#define HOSTIO_CLEANUPS_H_

#include <signal.h>

// Registers a function that the break handling calls, before the program
// ends by a signal, to remove what must not outlive it (a half-written
// file). It must be async-signal-safe. Null removes it.
void set_break_cleanup(void (*cleanup)());

// Calls the registered function. Async-signal-safe: for the break
// handling.
void run_cleanups();

// Holds the break signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ) while
// it lives, so that no break comes between making something and putting it
// under guard.
class BreaksHeld {
 public:
  BreaksHeld();
  ~BreaksHeld();
  BreaksHeld(const BreaksHeld&) = delete;
  BreaksHeld& operator=(const BreaksHeld&) = delete;

 private:
  sigset_t previous_;
};

#endif  // HOSTIO_CLEANUPS_H_
