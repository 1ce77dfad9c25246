#include "os/text_terminal.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "core/escape_code.h"
#include "os/key_mode.h"
#include "os/termination.h"
#include "os/wait_readable.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

// The rest of an escape sequence comes with its first byte; a person typing another
// key takes far longer than this.
constexpr int sequence_gap_ms = 15;

// Kept where the signal handlers can reach them.
struct termios saved_settings;
struct termios raw_settings;
volatile std::sig_atomic_t raw_mode_on = 0;
volatile std::sig_atomic_t continued = 0;

bool in_foreground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

void restore_terminal()
{
    if (raw_mode_on) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

// Set again after a stop, unless continued in the background, where touching the
// terminal would only stop the process again.
void on_continue(int)
{
    const int saved_errno = errno;
    continued = 1;
    if (raw_mode_on && in_foreground()) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    errno = saved_errno;
}

// Where the program cannot be stopped (key_mode.h), a stop request changes nothing.
void ignore_stop(int) {}

// The user gets the terminal back as it was while the program is stopped.
void on_stop(int signal_number)
{
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(signal_number, &stop, &ours);
    continued = 0;
    ::raise(signal_number);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &pending, nullptr);  // stops here until SIGCONT
    if (!continued) {
        // Not stopped: the kernel drops a stop in a process group that nothing in the
        // session outside it could continue (a script that the session's leader runs
        // the program from). The key mode goes back on, and later stops change nothing.
        if (raw_mode_on) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
        ours.sa_handler = ignore_stop;
    }
    ::sigaction(signal_number, &ours, nullptr);
    errno = saved_errno;
}

constexpr int job_signals[] = {SIGTSTP, SIGCONT};

// Raw mode for one key, undone on every path out.
class RawMode {
public:
    RawMode()
    {
        if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
        raw_settings = key_mode_of(saved_settings);
        set_emergency_restorer(restore_terminal);
        install(SIGTSTP, leads_own_session() ? ignore_stop : on_stop, previous_[0]);
        install(SIGCONT, on_continue, previous_[1]);
        raw_mode_on = 1;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) == 0;
    }
    ~RawMode()
    {
        if (!active_ && !raw_mode_on) return;
        restore_terminal();
        raw_mode_on = 0;
        for (int i = 0; i < 2; ++i) ::sigaction(job_signals[i], &previous_[i], nullptr);
        set_emergency_restorer(nullptr);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    static void install(int signal_number, void (*handler)(int), struct sigaction& previous)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, &previous);
    }

    bool active_ = false;
    struct sigaction previous_[2] = {};
};

TerminalKey read_one_key()
{
    unsigned char byte;
    for (;;) {
        if (wait_readable(STDIN_FILENO, -1) == WaitResult::terminated) return {TerminalKey::Result::terminated, 0};
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return {TerminalKey::Result::key, byte};
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return {TerminalKey::Result::end_of_input, 0};
    }
}

// Reads and drops what came with an Esc byte; stops at the first quiet gap.
void discard_rest_of_sequence()
{
    unsigned char rest[64];
    for (int reads = 0; reads < 16; ++reads) {
        if (wait_readable(STDIN_FILENO, sequence_gap_ms) != WaitResult::ready) return;
        if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) return;
    }
}

}  // namespace

void write_to_standard_output(std::string_view text)
{
    // A reader that has gone away fails the write (SIGPIPE is ignored from start-up),
    // and the text is dropped.
    write_all(STDOUT_FILENO, std::span<const char>(text), WhenFull::stop);
}

TerminalKey read_key_from_terminal()
{
    if (!::isatty(STDIN_FILENO)) return read_one_key();
    RawMode raw;
    const TerminalKey key = read_one_key();
    if (key.result == TerminalKey::Result::key && key.code == escape_code) discard_rest_of_sequence();
    return key;
}

}  // namespace korvestan
