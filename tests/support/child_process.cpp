#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvestan::testing {

namespace {

// Between fork and exec only async-signal-safe calls (the test may have threads):
// every string is ready before the fork.
void redirect(const char* path, int fd, int flags)
{
    const int opened = ::open(path, flags, 0644);
    // _exit skips the exit handlers and buffered output copied from the test. Status 126 means the
    // child could not be set up, 127 that exec failed.
    if (opened < 0) ::_exit(126);
    ::dup2(opened, fd);
    ::close(opened);
}

const char* or_null_device(const std::string& path) { return path.empty() ? "/dev/null" : path.c_str(); }

// A window or terminal session without a drawing file keeps one in the data folder:
// what the tests start keeps theirs in the build folder, never in the home of whoever
// runs them, however the test is run. A test that names its own data folder sets it
// for its program, on top of this.
[[maybe_unused]] const bool data_home_set =
    ::setenv("XDG_DATA_HOME", KORVESTAN_BUILD_DIR "/test-data-home", 1) == 0;

}  // namespace

ExecVectors::ExecVectors(const ChildSetup& setup)
{
    const auto replaced = [&](const std::string& variable) {
        const std::string name = variable.substr(0, variable.find('='));
        for (const std::string& gone : setup.unset)
            if (gone == name) return true;
        for (const auto& [set, value] : setup.environment)
            if (set == name) return true;
        return false;
    };
    for (char** variable = environ; *variable; ++variable)
        if (!replaced(*variable)) variables.emplace_back(*variable);
    // Old entries of the same name were left out above, since getenv would find the first of two.
    // A name both unset and set ends up set.
    for (const auto& [name, value] : setup.environment) variables.push_back(name + "=" + value);

    // The pointers go into `setup`'s words and our own texts, both fixed from here on.
    for (const std::string& word : setup.command) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    environment.reserve(variables.size() + 1);
    // A short string keeps its text inside the string object, so growing `variables` after this
    // would leave the pointers dangling.
    for (const std::string& variable : variables) environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
}

ChildProcess::ChildProcess(const ChildSetup& setup)
{
    if (setup.command.empty()) return;
    const ExecVectors exec(setup);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0) {
        // Also here, so that it holds before the test can signal the child.
        if (pid_ > 0 && setup.own_process_group) ::setpgid(pid_, pid_);
        return;
    }
    if (setup.own_process_group) ::setpgid(0, 0);
    // A test that is killed takes its children with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    redirect(or_null_device(setup.input_file), STDIN_FILENO, O_RDONLY);
    redirect(or_null_device(setup.output_file), STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(or_null_device(setup.error_file), STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    if (!setup.working_folder.empty() && ::chdir(setup.working_folder.c_str()) != 0) ::_exit(126);
    ::execvpe(exec.arguments[0], exec.arguments.data(), exec.environment.data());
    ::_exit(127);
}

ChildProcess::~ChildProcess()
{
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (!started() || status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (!started() || status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so even a zero timeout looks once. The child stays running.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::kill(int signal)
{
    if (started() && !status_) ::kill(pid_, signal);
}

std::optional<int> run_command(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    ChildSetup setup;
    setup.command = command;
    ChildProcess child(setup);
    // On a timeout, the destructor of `child` kills the command as this returns.
    return child.wait(timeout);
}

bool have_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        // For "/usr/bin:/bin" the entries end at 8 and 13; start then becomes 14 and the loop
        // stops.
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

::testing::AssertionResult ran_well(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    const std::optional<int> status = run_command(command, timeout);
    // An empty status does not equal 0, so a timeout goes on to the failures below.
    if (status == 0) return ::testing::AssertionSuccess();
    const std::string name = command.empty() ? std::string("?") : command.front();
    if (!status)
        return ::testing::AssertionFailure() << name << " had not ended after "
                                             << std::chrono::duration_cast<std::chrono::seconds>(timeout).count()
                                             << " s, and was stopped";
    return ::testing::AssertionFailure() << name << " ended with status " << *status;
}

}  // namespace korvestan::testing
