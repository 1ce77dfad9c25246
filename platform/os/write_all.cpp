/*
 * Repeats write from the first byte not yet taken, so short writes add up until the span is done,
 * a full descriptor stops it or another error ends it.
 */
#include "os/write_all.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace korvestan {

WriteAllResult write_all(int fd, std::span<const std::byte> bytes, WhenFull when_full)
{
    WriteAllResult result;
    while (result.written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + result.written, bytes.size() - result.written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && when_full == WhenFull::wait) {
            // Poll's result does not matter: the write is tried again either way.
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0) {
            result.error = n < 0 ? errno : 0;
            return result;
        }
        result.written += static_cast<std::size_t>(n);
    }
    return result;
}

}  // namespace korvestan
