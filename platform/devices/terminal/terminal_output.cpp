#include "devices/terminal/terminal_output.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "os/write_within.h"

namespace korvestan {

namespace {

bool same_device(int a, int b)
{
    struct stat first {}, second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// The terminal opened again: a description of our own, whose non-blocking flag the
// shell and everyone else sharing standard output never see.
int open_own_description(int terminal)
{
    char name[PATH_MAX];
    if (::ttyname_r(terminal, name, sizeof name) != 0) return -1;
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !same_device(fd, terminal)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TerminalOutput::TerminalOutput(int terminal)
{
    fd_ = open_own_description(terminal);
    if (fd_ >= 0) return;
    // No name to open it by (a terminal from another mount namespace): the shared
    // description is made non-blocking, and its flags are put back on close.
    fd_ = ::fcntl(terminal, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) return;
    shared_flags_ = ::fcntl(fd_, F_GETFL);
    if (shared_flags_ >= 0) ::fcntl(fd_, F_SETFL, shared_flags_ | O_NONBLOCK);
}

TerminalOutput::~TerminalOutput()
{
    restore_flags();
    if (fd_ >= 0) ::close(fd_);
}

void TerminalOutput::restore_flags()
{
    if (shared_flags_ >= 0 && fd_ >= 0) ::fcntl(fd_, F_SETFL, shared_flags_);
    shared_flags_ = -1;
}

void TerminalOutput::send(std::string_view bytes)
{
    if (bytes.empty() || fd_ < 0) return;
    pieces_.emplace_back(bytes);
    waiting_bytes_ += bytes.size();
    flush();
}

void TerminalOutput::flush()
{
    while (!pieces_.empty()) {
        const std::string& first = pieces_.front();
        const std::size_t left = first.size() - first_sent_;
        const ssize_t n = ::write(fd_, first.data() + first_sent_, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            // The terminal is gone (a hangup): nothing will ever take these; the end of
            // input that comes with it ends the program.
            pieces_.clear();
            first_sent_ = waiting_bytes_ = 0;
            return;
        }
        waiting_bytes_ -= static_cast<std::size_t>(n);
        first_sent_ += static_cast<std::size_t>(n);
        if (first_sent_ == first.size()) {
            pieces_.pop_front();
            first_sent_ = 0;
        }
    }
}

bool TerminalOutput::drop_frames_if_behind()
{
    // What waits behind a piece already begun: a large frame that goes out slowly is
    // no reason to drop the small edits after it.
    const bool begun = first_sent_ > 0;
    const std::size_t rest_of_begun = begun ? pieces_.front().size() - first_sent_ : 0;
    const std::size_t behind_the_begun = waiting_bytes_ - rest_of_begun;
    if (behind_the_begun <= behind_bytes) return false;
    while (pieces_.size() > (begun ? 1u : 0u)) {
        waiting_bytes_ -= pieces_.back().size();
        pieces_.pop_back();
    }
    return true;
}

bool TerminalOutput::discard()
{
    int unread = 0;
    const bool cut = first_sent_ > 0 || (fd_ >= 0 && (::ioctl(fd_, TIOCOUTQ, &unread) != 0 || unread > 0));
    pieces_.clear();
    first_sent_ = waiting_bytes_ = 0;
    if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
    return cut;
}

}  // namespace korvestan
