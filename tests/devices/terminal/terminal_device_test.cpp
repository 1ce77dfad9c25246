// The terminal device in this process, on a pty that the test plays the terminal of:
// the keys it takes and leaves, a lone Esc, end of input and a termination signal.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "devices/device.h"
#include "os/termination.h"

using namespace korvestan;

namespace {

// What the device did, told line by line through a pipe (its standard output is the pty).
void tell(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

std::string codes_of(KeyQueue& keys)
{
    std::string codes;
    while (!keys.empty()) codes += std::to_string(keys.pop()) + " ";
    return codes;
}

std::string wait_result(DisplayDevice& device, KeyQueue& keys)
{
    switch (device.wait_for_keys(keys)) {
    case DisplayDevice::Wait::keys_ready: return "keys " + codes_of(keys);
    case DisplayDevice::Wait::device_lost: return "lost";
    case DisplayDevice::Wait::terminated: return "terminated";
    }
    return "";
}

// The device's side: run in the child, on the pty.
[[noreturn]] void run_device(int report)
{
    catch_termination_signals();
    auto device = open_terminal_device(TerminalDrawing::cells);
    if (!device) {
        tell(report, "no device");
        ::_exit(1);
    }
    KeyQueue keys;
    // Room for three codes only: three of the typed keys come, the rest wait.
    for (std::size_t i = 0; i + 3 < KeyQueue::capacity; ++i) keys.push(1);
    const DisplayDevice::Wait first = device->wait_for_keys(keys);
    tell(report, std::string(first == DisplayDevice::Wait::keys_ready ? "ready " : "not ready ") +
                     std::to_string(keys.size()));
    for (std::size_t i = 0; i + 3 < KeyQueue::capacity; ++i) keys.pop();
    tell(report, codes_of(keys));
    for (int step = 0; step < 4; ++step) tell(report, wait_result(*device, keys));
    ::raise(SIGTERM);
    tell(report, wait_result(*device, keys));
    device.reset();
    ::_exit(0);
}

class TerminalDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe(report_), 0);
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 40;
        int terminal = -1;
        ASSERT_EQ(::openpty(&master_, &terminal, nullptr, nullptr, &size), 0);
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            // Not the child's controlling terminal: closing it is an end of input, not a hangup.
            ::close(report_[0]);
            ::close(master_);
            ::dup2(terminal, STDIN_FILENO);
            ::dup2(terminal, STDOUT_FILENO);
            ::close(terminal);
            run_device(report_[1]);
        }
        ::close(terminal);
        ::close(report_[1]);
    }
    void TearDown() override
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        ::close(report_[0]);
    }

    // Reads what the device wrote to the terminal until `text` is in it.
    bool terminal_shows(const std::string& text)
    {
        std::string seen;
        while (seen.find(text) == std::string::npos) {
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, 5000) <= 0) return false;
            char block[4096];
            const ssize_t n = ::read(master_, block, sizeof block);
            if (n <= 0) return false;
            seen.append(block, static_cast<std::size_t>(n));
        }
        return true;
    }
    void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // The device's next report; the pty is drained meanwhile so that its writes never block.
    std::string report()
    {
        std::string line;
        for (;;) {
            pollfd watched[2] = {{report_[0], POLLIN, 0}, {master_, POLLIN, 0}};
            if (::poll(watched, master_ >= 0 ? 2 : 1, 5000) <= 0) return line + "(no report)";
            if (master_ >= 0 && (watched[1].revents & POLLIN)) {
                char block[4096];
                [[maybe_unused]] const ssize_t n = ::read(master_, block, sizeof block);
            }
            if (!(watched[0].revents & (POLLIN | POLLHUP))) continue;
            char c;
            if (::read(report_[0], &c, 1) != 1) return line + "(no report)";
            if (c == '\n') return line;
            line += c;
        }
    }

    int master_ = -1;
    pid_t child_ = -1;
    int report_[2] = {-1, -1};
};

TEST_F(TerminalDeviceTest, TakesWhatFitsLeavesTheRestAndEndsOnEscEndOfInputAndSignal)
{
    ASSERT_TRUE(terminal_shows("\x1b[c")) << "the device asked nothing";
    type("\x1b[?62;22c");
    type("abcdefghij");
    EXPECT_EQ(report(), "ready 4096");
    EXPECT_EQ(report(), "97 98 99 ");
    EXPECT_EQ(report(), "keys 100 101 102 103 104 105 106 ");  // what was left, in order
    type("\x1b");
    EXPECT_EQ(report(), "keys 27 ");  // a lone Esc, once its bound has passed
    type("\x1b[A\x03");
    EXPECT_EQ(report(), "keys 0 72 3 ");
    ::close(master_);
    master_ = -1;
    EXPECT_EQ(report(), "keys 27 ");  // end of input
    EXPECT_EQ(report(), "terminated");
    int status = 0;
    ASSERT_EQ(::waitpid(child_, &status, 0), child_);
    child_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
