#pragma once

#include <cstddef>
#include <span>

namespace korvestan {

// What to do when a non-blocking descriptor is full: stop and leave the rest to the
// caller (a reader that is behind must not hold the drawing up), or wait for room.
enum class WhenFull { stop, wait };

struct WriteAllResult {
    std::size_t written = 0;
    int error = 0;  // the errno that stopped it (EAGAIN: full); 0 with all written, or
                    // with a write that took nothing
};

// Writes `bytes` to `fd` until all are written, going on after interruptions.
// Async-signal-safe, so a signal handler may give the terminal back with it.
WriteAllResult write_all(int fd, std::span<const std::byte> bytes, WhenFull when_full);

// The same for text and byte buffers of any element of one byte.
template <typename Byte>
WriteAllResult write_all(int fd, std::span<const Byte> bytes, WhenFull when_full)
{
    static_assert(sizeof(Byte) == 1);
    return write_all(fd, std::as_bytes(bytes), when_full);
}

}  // namespace korvestan
