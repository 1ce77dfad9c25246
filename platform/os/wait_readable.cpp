/*
 * Both waits share one poll loop that watches the caller's descriptor beside the termination one,
 * against a deadline fixed at entry so that interruptions do not lengthen the wait.
 */
#include "os/wait_readable.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

#include "os/poll_deadline.h"
#include "os/termination.h"

namespace korvestan {

namespace {

using Clock = std::chrono::steady_clock;

WaitResult wait_for(int fd, short events, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Checked on every round, so a signal that interrupts poll is noticed even without a
        // termination descriptor.
        if (termination_signal() != 0) return WaitResult::terminated;
        const int left = timeout_ms >= 0 ? poll_timeout_until(deadline) : -1;
        pollfd watched[2] = {{fd, events, 0}, {termination_fd(), POLLIN, 0}};
        // With a count of 1, poll leaves the second entry alone and its revents stays 0 for the
        // test below.
        const int n = ::poll(watched, termination_fd() >= 0 ? 2 : 1, left);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return WaitResult::timed_out;
        if (n > 0 && (watched[1].revents & POLLIN)) return WaitResult::terminated;
        return WaitResult::ready;
    }
}

}  // namespace

WaitResult wait_readable(int fd, int timeout_ms) { return wait_for(fd, POLLIN, timeout_ms); }

WaitResult wait_writable(int fd, int timeout_ms) { return wait_for(fd, POLLOUT, timeout_ms); }

}  // namespace korvestan
