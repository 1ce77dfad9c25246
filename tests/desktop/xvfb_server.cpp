/*
 * Runs an Xvfb as a child process and hands it out once it takes connections. start() goes through
 * the display numbers; for each it forks a server that holds the write end of a pipe, and waits at
 * the other end for its report. A server that does not report is killed and reaped before the next
 * number is tried. The object returned owns the process until stop().
 */
#include "xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace korvestan::testing {

namespace {

constexpr int first_display = 90;
constexpr int displays_to_try = 100;
// Holds for each wait on the pipe, not for start() as a whole.
constexpr int ready_timeout_ms = 30000;

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Xvfb writes the display number to -displayfd once it takes connections; it exits
// at once, writing nothing, when the display is already someone else's.
bool wait_until_ready(int from_server)
{
    // The line may come in pieces, so they are gathered until the newline; the number itself is
    // not used.
    std::string written;
    for (;;) {
        pollfd ready{from_server, POLLIN, 0};
        const int polled = ::poll(&ready, 1, ready_timeout_ms);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char block[16];
        const ssize_t n = ::read(from_server, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        // End of file means that no process holds the write end any more, as when the server has
        // exited.
        if (n <= 0) return false;
        written.append(block, static_cast<std::size_t>(n));
        if (written.find('\n') != std::string::npos) return true;
    }
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height)
{
    // Checked first, since a missing program would otherwise fail once for every number.
    if (!have_program("Xvfb")) return nullptr;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    for (int number = first_display; number < first_display + displays_to_try; ++number) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
        // Appended rather than concatenated: GCC 12 at -O2 warns falsely (-Wrestrict)
        // about ":" + std::string.
        std::string display = ":";
        display += std::to_string(number);
        const std::string fd = std::to_string(ends[1]);
        const pid_t parent = ::getpid();
        // The death signal set below follows the thread that forks, not the whole process, so that
        // thread must live as long as the server is needed.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A test that is killed takes its server with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before the prctl, its signal would never come; a changed parent
            // id shows that.
            if (::getppid() != parent) ::_exit(126);
            ::fcntl(ends[1], F_SETFD, 0);  // the one descriptor Xvfb keeps
            const int null_device = ::open("/dev/null", O_RDWR);
            ::dup2(null_device, STDIN_FILENO);
            ::dup2(null_device, STDOUT_FILENO);
            ::dup2(null_device, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        // The parent's own write end is closed by now; left open, it would hide the end of file,
        // and each taken display would cost the full timeout.
        const bool ready = pid > 0 && wait_until_ready(ends[0]);
        ::close(ends[0]);
        if (ready) return std::unique_ptr<XvfbServer>(new XvfbServer(pid, display));
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            reap(pid);
        }
    }
    return nullptr;
}

void XvfbServer::stop()
{
    // Makes a second call harmless, such as the destructor's after stop(); kill() with -1 would
    // signal every process it may.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    reap(pid_);
    pid_ = -1;
}

}  // namespace korvestan::testing
