#pragma once

#include <cstddef>

namespace korvestan {

// Writes to a non-blocking descriptor what it takes within `wait_ms` milliseconds
// (0: only what it takes at once) and gives how many bytes went. Never waits longer,
// however stalled the reader: a terminal that stops reading must not hold the
// program. Async-signal-safe (write and poll only), so signal handlers use it too.
std::size_t write_within(int fd, const char* data, std::size_t size, int wait_ms);

}  // namespace korvestan
