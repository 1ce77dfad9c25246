#include "devices/window/window_wake.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "os/termination.h"
#include "os/wait_readable.h"

namespace korvestan {

TerminationWake::~TerminationWake()
{
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], &byte, 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
}

void TerminationWake::start(Uint32 wake_event)
{
    if (termination_fd() < 0 || thread_.joinable()) return;
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this, wake_event] {
        if (wait_readable(stop_[0], -1) != WaitResult::terminated) return;
        SDL_Event wake{};
        wake.type = wake_event;
        SDL_PushEvent(&wake);
        // A signal, once come, stays: from here on only the stop is waited for.
        char byte;
        while (::read(stop_[0], &byte, 1) < 0 && errno == EINTR) {}
    });
}

}  // namespace korvestan
