// Breaks and signals on the host: the terminal put back, half-made files
// removed, and a break passed on to the child that runs.
#ifndef SYSTEM_HOST_BREAKS_H_
#define SYSTEM_HOST_BREAKS_H_

#include <sys/types.h>

#include "hostio/cleanups.h"

// Installs the handlers that put the terminal back as it was before the
// program ends by a signal (or stops, until it goes on), and ignores SIGPIPE
// so that a closed output shows as a failed write.
void install_break_handling();

// Ends the program by `signal_number` as a break does: the terminal put
// back, the break cleanup run, "^C" on the console for SIGINT.
[[noreturn]] void end_by_signal(int signal_number);

// While `child` runs (0: none), the break handling passes SIGTERM, SIGHUP,
// SIGXFSZ, and SIGINT or SIGQUIT not typed on the terminal (which reach the
// child by themselves), on to it instead of ending this program.
void set_break_child(pid_t child);

// The last break passed on to the child since set_break_child, or 0.
int passed_on_break();


#endif  // SYSTEM_HOST_BREAKS_H_
