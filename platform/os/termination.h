#pragma once

#include <csignal>

namespace korvestan {

// Termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) never kill the program
// outright: the drawing must survive them. The handler only records the signal and
// makes termination_fd() readable; every wait for keys watches that descriptor
// beside its own input and returns DisplayDevice::Wait::terminated, and the console
// then ends the program as Esc does (snapshot, restore, status 1). A second signal
// before that end is done ends the process at once (see set_emergency_restorer), but
// for a SIGHUP after a SIGHUP: that is one hang-up told twice (a closing terminal sends
// its own, the kernel another as the terminal goes), and the orderly end goes on.
//
// Installed once, early at start-up; later calls do nothing. Where not even one file
// descriptor is left for termination_fd(), it says so on standard error, and a signal
// then ends the program at once as a second one does (see set_emergency_restorer).
void catch_termination_signals();

// Readable from the moment a termination signal has arrived; -1 before
// catch_termination_signals, or where it could not be made. Devices poll it; nobody
// reads from it.
int termination_fd();

// The termination signal that arrived first, or 0.
int termination_signal();

// A restorer run from the signal handler itself when a second termination signal
// arrives before the first could be acted on (the program is stuck outside a wait):
// it must be async-signal-safe (tcsetattr, a write that cannot block). The temporary
// file of a write in progress is then removed, and the process ends at once with
// status 1. One restorer is kept; null removes it.
using EmergencyRestorer = void (*)();
void set_emergency_restorer(EmergencyRestorer restorer);

// Ends the process at once, as a second signal does (the restorer, the temporary file
// removed, status 1), after `message` on standard error: for where nothing more can
// be done, such as memory that has run out. Async-signal-safe.
[[noreturn]] void end_at_once(const char* message);

// While one lives, termination signals wait: for work that a second signal's emergency
// end must not cut in half (giving the terminal back, noting a temporary file).
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace korvestan
