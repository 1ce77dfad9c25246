/*
 * Runs a command on a pseudo-terminal whose master side the test holds, so that typing goes in
 * there and the program's output gathers in `output_`. A job-control parent stands between the
 * two: it forks the program, sends its pid back through a pipe, waits for it and ends with its
 * status. Hence `wait` reaps the parent, while the stall check looks at the program itself. Output
 * is read only while a `wait_for_output` call runs; otherwise it piles up until the program can
 * write no more.
 */
#include "terminal_session.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvestan::testing {

namespace {

// Exit status of the job-control parent when the command died by a signal.
constexpr int died_by_signal = 255;

}  // namespace

TerminalSession::TerminalSession(const ChildSetup& setup, const TerminalShape& shape)
{
    if (setup.command.empty()) return;
    const ExecVectors exec(setup);
    const char* folder = setup.working_folder.empty() ? nullptr : setup.working_folder.c_str();

    winsize size = shape.size;
    if (::openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(terminal_, &initial_);
    int pid_pipe[2];
    if (::pipe2(pid_pipe, O_CLOEXEC) != 0) return;

    // Between fork and exec only async-signal-safe calls.
    parent_ = ::fork();
    if (parent_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The terminal's other side stays with the test alone, so that its hang_up closes it.
        ::close(master_);
        // Like a shell, the parent leads the session that owns the terminal. TIOCSCTTY needs a
        // session leader without a terminal, so setsid comes first.
        if (!shape.leads_session) {
            ::setsid();
            ::ioctl(terminal_, TIOCSCTTY, 0);
        }
        const pid_t job = ::fork();
        if (job == 0) {
            // With `orphaned_group` neither branch runs: the program stays in the parent's group,
            // where no member has a parent elsewhere in the session, and the kernel then ignores
            // the terminal's stop signals.
            if (shape.leads_session) {
                ::setsid();
                ::ioctl(terminal_, TIOCSCTTY, 0);
            } else if (!shape.orphaned_group) {
                ::setpgid(0, 0);
                // Taking the terminal from the background would stop us without this.
                ::signal(SIGTTOU, SIG_IGN);
                ::tcsetpgrp(terminal_, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
            }
            // The copies made by dup2 lack the close-on-exec flag, so these three outlive exec.
            for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal_, fd);
            if (folder && ::chdir(folder) != 0) ::_exit(126);
            ::execvpe(exec.arguments[0], exec.arguments.data(), exec.environment.data());
            ::_exit(127);
        }
        // Done on both sides of the fork, so that the group exists before the test learns the pid,
        // whichever process runs first.
        if (!shape.leads_session && !shape.orphaned_group) ::setpgid(job, job);
        [[maybe_unused]] const ssize_t n = ::write(pid_pipe[1], &job, sizeof job);
        int status = 0;
        // Without WUNTRACED a stopped program does not end this wait, only a dead one.
        while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {}
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : died_by_signal);
    }
    ::close(pid_pipe[1]);
    // Our write end is closed by now, so a parent that dies early gives end of file here, not an
    // endless wait.
    pid_t job = -1;
    if (parent_ > 0 && ::read(pid_pipe[0], &job, sizeof job) == sizeof job) program_ = job;
    ::close(pid_pipe[0]);
}

TerminalSession::~TerminalSession()
{
    if (parent_ > 0 && !status_) {
        // The parent-death signal does not pass on to a fork's child, so killing the parent alone
        // would leave the program running.
        if (program_ > 0) ::kill(program_, SIGKILL);
        ::kill(parent_, SIGKILL);
        int status = 0;
        while (::waitpid(parent_, &status, 0) < 0 && errno == EINTR) {}
    }
    if (master_ >= 0) ::close(master_);
    if (terminal_ >= 0) ::close(terminal_);
}

bool TerminalSession::wait_for_output(std::string_view text, std::chrono::milliseconds timeout)
{
    return wait_for_output_where([&](const std::string& output) { return output.find(text) != std::string::npos; },
                                 timeout);
}

bool TerminalSession::wait_for_output_where(const std::function<bool(const std::string&)>& seen,
                                            std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!seen(output_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // After `hang_up` the descriptor is -1, which poll skips: the wait then runs to its
        // deadline.
        pollfd readable{master_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char block[16384];
        const ssize_t n = ::read(master_, block, sizeof block);
        if (n <= 0) return seen(output_);
        output_.append(block, static_cast<std::size_t>(n));
    }
    return true;
}

void TerminalSession::type(std::string_view keys)
{
    [[maybe_unused]] const ssize_t n = ::write(master_, keys.data(), keys.size());
}

void TerminalSession::hang_up()
{
    // This is the only master, so closing it makes the kernel send SIGHUP to the session leader:
    // the program if it leads the session, otherwise the parent.
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

termios TerminalSession::settings() const
{
    termios settings{};
    ::tcgetattr(terminal_, &settings);
    return settings;
}

void TerminalSession::set_settings(const termios& settings) { ::tcsetattr(terminal_, TCSANOW, &settings); }

std::optional<int> TerminalSession::wait(std::chrono::milliseconds timeout)
{
    // A child can be reaped only once, so later calls answer from `status_`.
    if (parent_ <= 0 || status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(parent_, &status, WNOHANG);
        if (done == parent_) {
            // An exit with 3 gives 3; a death by SIGTERM reaches us as the parent's exit with 255
            // and gives -1, as does a plain exit with 255.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : died_by_signal;
            status_ = code == died_by_signal ? -1 : code;
            return status_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {

// The state letter of /proc/PID/stat (R, S, D, T, Z, ...); '?' where it cannot be read.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name may itself hold spaces and brackets, so the last one counts: in "42 (a b) S 1" it
    // is at 7, and the state at 9.
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

std::size_t unread_bytes(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// How much unread output a pseudo-terminal holds once its writer can put in no more:
// measured on a pair of its own, as the kernel's buffers decide it.
std::size_t unread_when_full()
{
    // Measured once per test process; 0 when no pair could be opened, and then
    // `wait_until_stalled` can only time out.
    static const std::size_t full = [] {
        int master = -1, terminal = -1;
        if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return std::size_t{0};
        termios raw{};
        ::tcgetattr(terminal, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal, TCSANOW, &raw);
        ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
        const std::string block(4096, 'x');
        // The terminal side is non-blocking, so a full buffer fails the write and ends the loop.
        while (::write(terminal, block.data(), block.size()) > 0) {}
        // What was written may still be on its way to the reading side.
        std::size_t seen = 0;
        for (int i = 0; i < 1000 && (seen = unread_bytes(master)) == 0; ++i) ::usleep(1000);
        ::close(terminal);
        ::close(master);
        return seen;
    }();
    return full;
}

}  // namespace

bool TerminalSession::wait_until_stalled(std::chrono::milliseconds timeout) const
{
    const std::size_t full = unread_when_full();
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up) {
        // Both are needed: a sleeping program may just be waiting for keys, and a full terminal
        // may have a writer still at work.
        if (full > 0 && unread_bytes(master_) >= full && process_is_sleeping(program_)) return true;
        ::usleep(2000);
    }
    return false;
}

bool process_is_stopped(pid_t pid) { return process_state(pid) == 'T'; }

bool process_is_sleeping(pid_t pid) { return process_state(pid) == 'S'; }

}  // namespace korvestan::testing
