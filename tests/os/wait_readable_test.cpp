#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace
