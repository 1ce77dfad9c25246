#include "os/termination.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/eventfd.h>
#endif

#include "os/output_file.h"

namespace korvestan {

namespace {

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Readable once a signal has come. Linux makes it of one descriptor, so that it can
// be had with as few to spare as possible; elsewhere a pipe's two ends.
int watched_fd = -1;
int signalled_fd = -1;
bool caught = false;
volatile std::sig_atomic_t first_signal = 0;
std::atomic<EmergencyRestorer> restorer{nullptr};

bool make_signal_descriptor()
{
#ifdef __linux__
    watched_fd = signalled_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return watched_fd >= 0;
#else
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    watched_fd = ends[0];
    signalled_fd = ends[1];
    return true;
#endif
}

void on_termination(int signal_number)
{
    // A hang-up after a hang-up is the one event told twice: a closing terminal sends its
    // own, and the kernel another as the terminal goes. The end the first began goes on.
    if (signal_number == SIGHUP && first_signal == SIGHUP) return;
    // Asked twice, or with no way to tell the waits: whatever the program is in, end now.
    if (first_signal != 0 || signalled_fd < 0) end_at_once(nullptr);
    first_signal = signal_number;
    const int saved_errno = errno;
    const std::uint64_t one = 1;  // an eventfd takes 8 bytes; a pipe takes them as well
    [[maybe_unused]] const ssize_t n = ::write(signalled_fd, &one, sizeof one);
    errno = saved_errno;
}

}  // namespace

void catch_termination_signals()
{
    if (caught) return;
    caught = true;
    if (!make_signal_descriptor()) {
        // The signals are caught all the same, so that one still gives the terminal back
        // and ends with status 1; but nothing can then wait to write the snapshot.
        std::fprintf(stderr,
                     "korvestan: no descriptor is left to watch for signals (%s): a signal will end the program "
                     "at once, without writing the snapshot\n",
                     std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read returns EINTR and its loop looks at the flag.
    action.sa_flags = 0;
    for (int s : termination_signals) ::sigaction(s, &action, nullptr);
}

int termination_fd() { return watched_fd; }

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
