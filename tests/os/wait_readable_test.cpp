#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/poll_deadline.h"
#include "os/termination.h"
#include "os/wait_readable.h"

using namespace korvestan;

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    void write_byte() { ASSERT_EQ(::write(ends[1], "k", 1), 1); }
    void close_writer()
    {
        ::close(ends[1]);
        ends[1] = -1;
    }
};

TEST(WaitReadable, ReadyForDataAndForAnEndTimedOutForNeither)
{
    catch_termination_signals();
    {
        Pipe with_data;
        with_data.write_byte();
        EXPECT_EQ(wait_readable(with_data.ends[0], -1), WaitResult::ready) << "a byte waiting";
    }
    {
        Pipe ended;
        ended.close_writer();
        EXPECT_EQ(wait_readable(ended.ends[0], -1), WaitResult::ready) << "the writer gone: the read tells the end";
    }
    {
        Pipe quiet;
        EXPECT_EQ(wait_readable(quiet.ends[0], 20), WaitResult::timed_out) << "nothing within the bound";
        EXPECT_EQ(wait_readable(quiet.ends[0], 0), WaitResult::timed_out) << "a bound of 0 only looks";
        EXPECT_EQ(wait_writable(quiet.ends[1], -1), WaitResult::ready) << "room to write";
    }
}

// Run on its own (CTest starts each test alone): the signal stays for the process.
TEST(WaitReadable, ATerminationSignalWinsOverADescriptorThatIsReady)
{
    catch_termination_signals();
    Pipe with_data;
    with_data.write_byte();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(wait_readable(with_data.ends[0], -1), WaitResult::terminated);
    Pipe quiet;
    EXPECT_EQ(wait_readable(quiet.ends[0], -1), WaitResult::terminated) << "and never blocks once it came";
}

// Run on its own (CTest starts each test alone), so that the signals are not yet caught.
// Where not one descriptor is left for the signal's path, the start says what a signal
// will then do, and a signal still ends the program as a second one would: status 1.
TEST(TerminationSignals, WithNoDescriptorToSpareTheStartSaysSoAndASignalEndsWithStatusOne)
{
    const std::string told = ::testing::TempDir() + "korvestan-no-descriptors-" + std::to_string(::getpid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int error_file = ::open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(error_file, STDERR_FILENO);
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        while (::dup(STDIN_FILENO) >= 0) {
        }
        catch_termination_signals();
        ::raise(SIGTERM);
        ::_exit(0);  // the signal was ignored
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    std::ifstream in(told);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, "korvestan: no descriptor is left to watch for signals (Too many open files): a signal will "
                    "end the program at once, without writing the snapshot\n");
    ::unlink(told.c_str());
}

// Every wait's timeout before a deadline: never negative (which would wait for ever),
// never beyond an int, and the shorter of two bounds.
TEST(PollDeadline, IsTheTimeLeftAsAPollTimeout)
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto in_an_hour = now + hours(1);
    const int hour_ms = 3600 * 1000;
    EXPECT_EQ(poll_timeout_until(now - seconds(1)), 0);
    EXPECT_EQ(poll_timeout_until(now + hours(24 * 365 * 100)), INT_MAX);
    EXPECT_LE(poll_timeout_until(in_an_hour), hour_ms);
    EXPECT_GT(poll_timeout_until(in_an_hour), hour_ms - 60 * 1000);
    EXPECT_EQ(poll_timeout_until(in_an_hour, 5), 5);
    EXPECT_EQ(poll_timeout_until(in_an_hour, 0), 0);
    EXPECT_EQ(poll_timeout_until(now - seconds(1), 5), 0);
    EXPECT_EQ(poll_timeout_until(now - seconds(1), -1), 0);
    EXPECT_GT(poll_timeout_until(in_an_hour, -1), hour_ms - 60 * 1000);
}

}  // namespace
