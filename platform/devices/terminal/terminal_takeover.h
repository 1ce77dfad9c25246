#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace korvestan {

// Taking the terminal over (key mode, standard error held) and giving it back exactly,
// also from signal handlers: on a fatal signal (then re-raised), on a second termination
// signal, and on a stop request (then stopped; SIGCONT lets the device take it again).
// One terminal, so this is one set of plain data, async-signal-safe to use.

// Keeps the terminal's settings as they are now, to give back; false where standard
// input has none.
bool keep_terminal_settings();

// The non-blocking descriptor that output to the terminal goes through (-1: none).
void set_terminal_output(int fd);

// Puts the terminal in key mode (os/key_mode.h) and holds standard error; from then on
// every end gives the terminal back. False where the terminal refused the settings.
bool take_terminal_over();
bool terminal_taken_over();

// The leave sequence given back with the terminal: `painter_end` bytes of the painter's
// own, then the rest. Prepared anew while a signal handler may read the one before it.
void set_leave_sequence(std::string_view leave, std::size_t painter_end);

// Gives the terminal back as it was; safe inside a signal handler, where nothing may
// wait (`wait_ms` 0). What still waits for the terminal is discarded first, so that
// the leave sequence (after `first`) is next in line however stalled the terminal is;
// it goes out when the terminal reads again. The settings never wait for output.
// Where `first` already holds the painter's part as it is now, the prepared one is
// left out (`painter_part_in_first`).
void give_terminal_back(int wait_ms, std::string_view first = {}, bool painter_part_in_first = false);

// A pipe that signal handlers write to, so that a wait in poll wakes.
bool open_wake_pipe();
void close_wake_pipe();
int wake_fd();
void drain_wake_pipe();

// What the signal handlers saw since the last call.
struct TerminalSignals {
    bool resized = false;
    // A stop asked for where the program leads its own session (os/key_mode.h): refused.
    bool stop_refused = false;
    // Stopped and continued: the terminal was given back and is to be taken again.
    bool continued = false;
    // A stop asked for, the terminal given back, and the kernel dropped the stop: the
    // terminal is to be taken again, and later stop requests are refused.
    bool stop_dropped = false;
};
TerminalSignals take_terminal_signals();

// The handlers for the signals above, and what was there before, put back on
// destruction. A fatal signal's handler is set only where nobody (a sanitizer, a
// debugger's helper) handles it already.
class TerminalSignalHandlers {
public:
    TerminalSignalHandlers();
    ~TerminalSignalHandlers();
    TerminalSignalHandlers(const TerminalSignalHandlers&) = delete;
    TerminalSignalHandlers& operator=(const TerminalSignalHandlers&) = delete;

private:
    void set(int number, void (*handler)(int));
    struct Saved {
        int number;
        struct sigaction action;
    };
    Saved saved_[8];
    int count_ = 0;
};

}  // namespace korvestan
