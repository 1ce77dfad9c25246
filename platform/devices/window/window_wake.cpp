/*
 * A thread sleeps in poll with no timeout until a signal or the destructor's byte through a pipe
 * wakes it.
 */
#include "devices/window/window_wake.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "os/termination.h"

namespace korvestan {

TerminationWake::~TerminationWake()
{
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], &byte, 1);
    // Joined before the closes, since the thread may still be polling stop_[0].
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
}

void TerminationWake::start(Uint32 wake_event)
{
    const int signalled = termination_fd();
    // Assigning over a joinable std::thread would call std::terminate, so a repeated start is
    // ignored.
    if (signalled < 0 || thread_.joinable()) return;
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this, signalled, wake_event] {
        // The descriptor stays readable once a signal came: after one wake, only the stop.
        bool woken = false;
        for (;;) {
            pollfd watched[2] = {{stop_[0], POLLIN, 0}, {signalled, POLLIN, 0}};
            // A count of 1 leaves out the signalled descriptor, which would otherwise make every
            // later poll return at once.
            if (::poll(watched, woken ? 1 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[0].revents) return;
            if (!woken && watched[1].revents) {
                SDL_Event wake{};
                wake.type = wake_event;
                SDL_PushEvent(&wake);
                woken = true;
            }
        }
    });
}

}  // namespace korvestan
