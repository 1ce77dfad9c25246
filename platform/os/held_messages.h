#pragma once

#include <string>

namespace korvestan {

// While a device shows the screen in the terminal, what the program writes to
// standard error (a failed save, a journal that cannot be written, a signal) would be
// drawn over the picture and then cleared with it. It is held instead, and printed
// once the terminal is given back, where the user sees it.

// From now on standard error is held, when it is the terminal that `terminal_fd`
// writes to; elsewhere (a file, a pipe) it goes on as it is. False when not held.
bool hold_standard_error(int terminal_fd);

// Standard error back as it was, and what was held written to `terminal_fd` (a
// non-blocking descriptor) within `wait_ms`: a terminal that does not read loses the
// messages rather than holding the program. Async-signal-safe; nothing when not held.
void release_standard_error(int terminal_fd, int wait_ms);

// The last line held so far, for a status line; empty when nothing is held.
std::string last_held_message();

}  // namespace korvestan
