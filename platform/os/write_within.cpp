/*
 * Writes first and looks at the clock only when the descriptor is full, so a wait of 0 still sends
 * what fits. The deadline is set once and shared by the polls between writes.
 */
#include "os/write_within.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace korvestan {

namespace {

long long now_ms()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe, unlike the chrono clocks
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

std::size_t write_within(int fd, const char* data, std::size_t size, int wait_ms)
{
    const long long deadline = now_ms() + wait_ms;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) break;
        const long long left = deadline - now_ms();
        if (left <= 0) break;
        pollfd out{fd, POLLOUT, 0};
        // A timeout or an interruption goes round again, which gives write one more try before the
        // deadline ends the loop.
        if (::poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
    return done;
}

}  // namespace korvestan
