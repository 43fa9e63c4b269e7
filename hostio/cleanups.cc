/*
 * Keeps one cleanup pointer, volatile so a signal handler calls the latest one set. BreaksHeld
 * blocks the break signals and restores the earlier mask, so nested holds unwind correctly.
 */
#include "hostio/cleanups.h"

#include <initializer_list>

namespace {

void (*volatile g_break_cleanup)() = nullptr;

}  // namespace

void set_break_cleanup(void (*cleanup)()) { g_break_cleanup = cleanup; }

void run_cleanups() {
  if (g_break_cleanup != nullptr) g_break_cleanup();
}

BreaksHeld::BreaksHeld() {
  sigset_t breaks;
  sigemptyset(&breaks);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    sigaddset(&breaks, signal_number);
  }
  sigprocmask(SIG_BLOCK, &breaks, &previous_);
}

BreaksHeld::~BreaksHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
