// Standard output, unbuffered so that it keeps its order with the console.
#include <unistd.h>

#include "hostio/file_io.h"
#include "system/system.h"

int write_text(const std::string& text) { return write_all(STDOUT_FILENO, text) ? 0 : -1; }

int write_line(const std::string& text) { return write_text(text + "\n"); }
