/*
 * Keeps messages off a terminal while it shows something else: standard error is pointed at a file
 * in memory, and on release it is pointed back and the kept text is copied to the terminal.
 * `held_file` is the state that all three functions go by, -1 meaning that nothing is held.
 * Holding twice or releasing without a hold does nothing.
 */
#include "os/held_messages.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/write_within.h"

namespace korvestan {

namespace {

// Plain data, for the release from a signal handler. The messages go to a file in
// memory, which never blocks the writer and never fills as a pipe would.
int held_file = -1;
int saved_standard_error = -1;

// Compares device numbers, so two descriptors opened separately on one terminal still match;
// standard error sent to a file or pipe does not, and is left alone.
bool same_terminal(int a, int b)
{
    struct stat first {}, second {};
    return ::isatty(a) && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

}  // namespace

bool hold_standard_error(int terminal_fd)
{
    if (held_file >= 0) return true;
    if (!same_terminal(STDERR_FILENO, terminal_fd)) return false;
    // Text still buffered goes to the terminal now, not into the memory file.
    std::fflush(stderr);
    const int file = ::memfd_create("korvestan-messages", MFD_CLOEXEC);
    if (file < 0) return false;
    // The 3 keeps the copy off descriptors 0 to 2, even if one of them is closed.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        ::close(file);
        return false;
    }
    saved_standard_error = saved;
    held_file = file;
    return true;
}

void release_standard_error(int terminal_fd, int wait_ms)
{
    const int file = held_file;
    if (file < 0) return;
    // Cleared first, so that a signal handler that interrupts this release and calls it again
    // returns at once.
    held_file = -1;
    ::dup2(saved_standard_error, STDERR_FILENO);
    ::close(saved_standard_error);
    saved_standard_error = -1;
    char block[512];
    // Reads from offset 0 by pread, since writing the messages left the file's own offset at their
    // end.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(file, block, sizeof block, at);
        if (n <= 0) break;
        // A short write ends the copying, and the rest of the messages is dropped rather than
        // holding up the exit.
        if (write_within(terminal_fd, block, static_cast<std::size_t>(n), wait_ms) < static_cast<std::size_t>(n)) break;
        at += n;
    }
    ::close(file);
}

std::string last_held_message()
{
    const int file = held_file;
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || info.st_size == 0) return {};
    char tail[512];
    // Only the last 512 bytes are looked at: with 700 bytes held, reading starts at 188. A longer
    // last line loses its beginning.
    const off_t from = info.st_size > off_t(sizeof tail) ? info.st_size - off_t(sizeof tail) : 0;
    const ssize_t n = ::pread(file, tail, sizeof tail, from);
    if (n <= 0) return {};
    std::string text(tail, static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace korvestan
