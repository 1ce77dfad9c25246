#include "os/termination.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "os/output_file.h"

namespace korvestan {

namespace {

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int pipe_ends[2] = {-1, -1};
volatile std::sig_atomic_t first_signal = 0;
std::atomic<EmergencyRestorer> restorer{nullptr};

void on_termination(int signal_number)
{
    // Asked twice: whatever the program is stuck in, end now.
    if (first_signal != 0) end_at_once(nullptr);
    first_signal = signal_number;
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipe_ends[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void catch_termination_signals()
{
    if (pipe_ends[0] >= 0) return;
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read returns EINTR and its loop looks at the flag.
    action.sa_flags = 0;
    for (int s : termination_signals) ::sigaction(s, &action, nullptr);
}

int termination_fd() { return pipe_ends[0]; }

int termination_signal() { return first_signal; }

void set_emergency_restorer(EmergencyRestorer restore) { restorer.store(restore); }

void end_at_once(const char* message)
{
    if (EmergencyRestorer restore = restorer.load()) restore();
    remove_unfinished_temporary_file();
    // After the restorer, which gives back the terminal and what was held for it.
    if (message) [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, std::strlen(message));
    ::_exit(1);
}

TerminationSignalsHeld::TerminationSignalsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (int s : termination_signals) sigaddset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace korvestan
