#pragma once

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvestan::testing {

struct ChildSetup {
    std::vector<std::string> command;                                // searched for on PATH
    std::vector<std::pair<std::string, std::string>> environment;    // set on top of this process's
    std::vector<std::string> unset;                                  // removed from the environment
    std::string working_folder;                                      // empty: this process's
    std::string input_file;                                          // empty: /dev/null
    std::string output_file;                                         // standard output; empty: /dev/null
    std::string error_file;                                          // standard error; empty: /dev/null
    // A group of its own, for a child the test stops: in the test's group, a stopped child
    // is sent SIGHUP (and SIGCONT) by the kernel when that group is orphaned, as it is
    // when the shell that started the tests in the background ends meanwhile.
    bool own_process_group = false;
};

// The argument and environment vectors for exec, ready before a fork: this
// process's environment with the setup's changes. Copying would leave the pointers
// pointing into the original.
struct ExecVectors {
    explicit ExecVectors(const ChildSetup& setup);
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    std::vector<std::string> variables;  // NAME=VALUE
    std::vector<char*> arguments;        // null-terminated
    std::vector<char*> environment;      // null-terminated
};

// A program run beside the test. One that is still running when this is destroyed
// is killed, so no test leaves a process behind.
class ChildProcess {
public:
    explicit ChildProcess(const ChildSetup& setup);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status, -1 for a death by signal; nothing when it is still running
    // after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end, or kills it after `timeout` and gives nothing.
std::optional<int> run_command(const std::vector<std::string>& command, std::chrono::milliseconds timeout);

// Runs a tool that must end, and end well, within `timeout` (a generous bound: a
// loaded machine types slowly); when it does not, says which it was.
::testing::AssertionResult ran_well(const std::vector<std::string>& command, std::chrono::milliseconds timeout);

// Whether a program of this name is on PATH.
bool have_program(const std::string& name);

}  // namespace korvestan::testing
