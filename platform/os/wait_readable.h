#pragma once

namespace korvestan {

enum class WaitResult { ready, timed_out, terminated };

// Waits until `fd` can be read, `timeout_ms` has passed (negative: no bound), or a
// termination signal has arrived (os/termination.h), which wins over a ready
// descriptor. A descriptor at its end, broken, or one the wait cannot watch is ready
// too: the read that follows tells which. A signal that interrupts the wait restarts
// it with the time that is left.
WaitResult wait_readable(int fd, int timeout_ms);

// The same for writing, as a connect that is under way needs.
WaitResult wait_writable(int fd, int timeout_ms);

}  // namespace korvestan
