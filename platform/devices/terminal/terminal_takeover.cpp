#include "devices/terminal/terminal_takeover.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "os/held_messages.h"
#include "os/key_mode.h"
#include "os/termination.h"
#include "os/write_within.h"

namespace korvestan {

namespace {

// ---- What the signal handlers need: plain data, async-signal-safe to use. ----
struct termios saved_settings;
struct termios raw_settings;
volatile std::sig_atomic_t taken_over = 0;
// The leave sequence: a string terminator and the painter's part, then the rest. Two
// buffers, so that one is prepared anew (a new painter, a title) while a signal
// handler may be reading the other, the one `leave_in_use` names.
struct LeaveBytes {
    char bytes[256];
    std::size_t length = 0;
    std::size_t painter_end = 0;  // where the painter's part ends
};
LeaveBytes leave_sequences[2];
volatile std::sig_atomic_t leave_in_use = 0;
int wake_pipe[2] = {-1, -1};
int output_fd = -1;  // the non-blocking way to the terminal
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t stop_refused = 0;
volatile std::sig_atomic_t stop_asked = 0;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void give_terminal_back_now() { give_terminal_back(0); }

void wake()
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void on_fatal_signal(int signal_number)
{
    give_terminal_back(0);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void on_stop_request(int)
{
    const int saved_errno = errno;
    give_terminal_back(0);
    // Stops once this handler returns; SIGCONT then brings the handler back.
    std::signal(SIGTSTP, SIG_DFL);
    stop_asked = 1;
    continued = 0;
    std::raise(SIGTSTP);
    // Continued, or the stop dropped: the wait takes the terminal again, even where the
    // signal came while it was not waiting (it would otherwise wait for a key first).
    wake();
    errno = saved_errno;
}

// Where the program cannot be stopped (key_mode.h) it keeps the terminal, and says why.
void on_stop_refused(int)
{
    stop_refused = 1;
    wake();
}

void on_continue(int)
{
    struct sigaction action {};
    action.sa_handler = on_stop_request;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
    continued = 1;
    wake();
}

void on_resize(int)
{
    resized = 1;
    wake();
}

}  // namespace

bool keep_terminal_settings()
{
    if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return false;
    raw_settings = key_mode_of(saved_settings);
    return true;
}

void set_terminal_output(int fd) { output_fd = fd; }

bool take_terminal_over()
{
    const bool set = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) == 0;
    taken_over = 1;
    hold_standard_error(output_fd);
    return set;
}

bool terminal_taken_over() { return taken_over != 0; }

void set_leave_sequence(std::string_view leave, std::size_t painter_end)
{
    LeaveBytes& prepared = leave_sequences[1 - leave_in_use];
    // Too long a sequence keeps its end, which gives the terminal's own state back.
    if (leave.size() > sizeof prepared.bytes) {
        const std::size_t cut = leave.size() - sizeof prepared.bytes;
        leave.remove_prefix(cut);
        painter_end = painter_end > cut ? painter_end - cut : 0;
    }
    prepared.length = leave.size();
    prepared.painter_end = painter_end;
    std::copy(leave.begin(), leave.end(), prepared.bytes);
    leave_in_use = 1 - leave_in_use;
}

void give_terminal_back(int wait_ms, std::string_view first, bool painter_part_in_first)
{
    if (!taken_over) return;
    taken_over = 0;
    const int saved_errno = errno;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    if (output_fd >= 0) {
        ::tcflush(output_fd, TCOFLUSH);
        write_within(output_fd, first.data(), first.size(), wait_ms);
        const LeaveBytes& leave = leave_sequences[leave_in_use];
        const std::size_t from = painter_part_in_first ? leave.painter_end : 0;
        write_within(output_fd, leave.bytes + from, leave.length - from, wait_ms);
        release_standard_error(output_fd, wait_ms);
    }
    errno = saved_errno;
}

bool open_wake_pipe() { return ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0; }

void close_wake_pipe()
{
    for (int& fd : wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int wake_fd() { return wake_pipe[0]; }

void drain_wake_pipe()
{
    char drain[64];
    while (::read(wake_pipe[0], drain, sizeof drain) > 0) {}
}

TerminalSignals take_terminal_signals()
{
    TerminalSignals seen;
    if (stop_refused) {
        stop_refused = 0;
        seen.stop_refused = true;
    }
    if (continued) {
        continued = 0;
        stop_asked = 0;
        seen.continued = true;
    }
    if (stop_asked) {
        stop_asked = 0;
        // Running on without a SIGCONT: the kernel dropped the stop, as it does in a
        // process group that nothing in the session outside it could continue (a
        // script that the session's leader runs the program from). Later stop
        // requests keep the terminal.
        struct sigaction refuse {};
        refuse.sa_handler = on_stop_refused;
        sigemptyset(&refuse.sa_mask);
        ::sigaction(SIGTSTP, &refuse, nullptr);
        seen.stop_dropped = true;
    }
    if (resized) {
        resized = 0;
        seen.resized = true;
    }
    return seen;
}

TerminalSignalHandlers::TerminalSignalHandlers()
{
    set(SIGTSTP, leads_own_session() ? on_stop_refused : on_stop_request);
    set(SIGCONT, on_continue);
    set(SIGWINCH, on_resize);
    for (int s : fatal_signals) {
        struct sigaction current {};
        ::sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO)) set(s, on_fatal_signal);
    }
    set_emergency_restorer(give_terminal_back_now);
}

TerminalSignalHandlers::~TerminalSignalHandlers()
{
    set_emergency_restorer(nullptr);
    for (int i = count_ - 1; i >= 0; --i) ::sigaction(saved_[i].number, &saved_[i].action, nullptr);
}

void TerminalSignalHandlers::set(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    saved_[count_].number = number;
    ::sigaction(number, &action, &saved_[count_].action);
    ++count_;
}

}  // namespace korvestan
