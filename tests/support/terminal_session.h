#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include "child_process.h"

namespace korvestan::testing {

// A command run on a pseudo-terminal of its own, as the foreground job of a small
// job-control parent, the way a shell runs it: standard input, output and error are
// the terminal, and a stop (SIGTSTP) really stops it. The test plays the user at the
// keyboard and can look at the terminal's settings.
struct TerminalShape {
    winsize size{};  // what the terminal says of its size; zeros: nothing
    // The command leads a session of its own, with no shell between (ssh -t, tmux's
    // exec): the kernel then never stops it.
    bool leads_session = false;
    // The command runs in the process group of the session's leader, as a script run
    // by tmux runs it: nothing in the session outside the group could continue it, so
    // the kernel drops its stops too.
    bool orphaned_group = false;
};

class TerminalSession {
public:
    // Uses the command, environment and working folder of `setup`; not its files.
    explicit TerminalSession(const ChildSetup& setup, const TerminalShape& shape = {});
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession();

    bool started() const { return program_ > 0; }
    pid_t program() const { return program_; }

    // Reads what the terminal shows until `text` has appeared; false after `timeout`.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);
    // Reads what the terminal shows until `seen` holds for all of it; false after `timeout`.
    bool wait_for_output_where(const std::function<bool(const std::string&)>& seen, std::chrono::milliseconds timeout);
    const std::string& output() const { return output_; }
    // Waits, reading nothing, until the terminal holds as much unread output as a
    // terminal can and the command sleeps: a command that writes no more because the
    // terminal stopped reading. False after `timeout`.
    bool wait_until_stalled(std::chrono::milliseconds timeout) const;

    void type(std::string_view keys);
    // Closes the terminal's other side, as a terminal window does when it is closed: the
    // kernel hangs the terminal up. Nothing can be read or typed after it.
    void hang_up();
    termios settings() const;
    // The terminal's settings before the command started.
    const termios& initial_settings() const { return initial_; }
    void set_settings(const termios& settings);

    // The command's exit status, -1 for a death by signal; nothing while it runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    int master_ = -1;
    int terminal_ = -1;  // the command's side, kept open to read its settings
    pid_t parent_ = -1;  // the job-control parent
    pid_t program_ = -1;
    std::optional<int> status_;
    std::string output_;
    termios initial_{};
};

// Whether the process is stopped (by SIGTSTP or SIGSTOP).
bool process_is_stopped(pid_t pid);
// Whether the process sleeps in a call that waits (for room to write, or for input).
bool process_is_sleeping(pid_t pid);

}  // namespace korvestan::testing
