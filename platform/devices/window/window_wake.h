#pragma once

#include <SDL.h>

#include <thread>

namespace korvestan {

// SDL's own signal handlers are off (ours are installed first, and SDL's would turn
// a signal into a quit that looks like the close button), so nothing inside SDL notices
// a termination signal. This thread watches termination_fd() and, once it is
// readable, pushes `wake_event` into SDL's queue (SDL_PushEvent is safe from any
// thread), so that a wait blocked in SDL returns at once and sees the signal.
class TerminationWake {
public:
    TerminationWake() = default;
    TerminationWake(const TerminationWake&) = delete;
    TerminationWake& operator=(const TerminationWake&) = delete;
    ~TerminationWake();

    // Does nothing where termination signals are not being caught.
    void start(Uint32 wake_event);

private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace korvestan
