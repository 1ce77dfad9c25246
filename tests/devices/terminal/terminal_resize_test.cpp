// The terminal device after new sizes of its terminal, on a pty that the test plays the
// terminal of: the screen is drawn again at once, and once more when the size has
// settled, for terminals that clear their window after a redraw that came too soon.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/screen.h"
#include "devices/device.h"
#include "os/termination.h"

using namespace korvestan;
using Clock = std::chrono::steady_clock;

namespace {

// The device's side, in the child: the screen shown, then keys waited for until Esc.
[[noreturn]] void run_device()
{
    catch_termination_signals();
    auto device = open_terminal_device(TerminalPainting::cells);
    if (!device) ::_exit(1);
    Screen screen;
    screen.set_pixel(10, 10, 15);
    device->present(screen, screen.take_changed_area());
    KeyQueue keys;
    for (;;) {
        if (device->wait_for_keys(keys) != DisplayDevice::Wait::keys_ready) break;
        bool escape = false;
        while (!keys.empty()) escape = keys.pop() == 27 || escape;
        if (escape) break;
    }
    device.reset();
    ::_exit(0);
}

TEST(TerminalResize, AStormOfNewSizesIsDrawnAgainOnceItHasSettled)
{
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    int master = -1, terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(master);
        ::dup2(terminal, STDIN_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        ::close(terminal);
        run_device();
    }
    ::close(terminal);
    // Every whole redraw of the cells begins by clearing the terminal.
    const std::string clear = "\x1b[0m\x1b[2J\x1b[";
    std::string seen;
    std::vector<Clock::time_point> redraws;
    const auto read_for = [&](std::chrono::milliseconds span, const std::function<bool()>& done) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end && !done()) {
            pollfd in{master, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0) continue;
            char block[65536];
            const ssize_t n = ::read(master, block, sizeof block);
            if (n <= 0) return;
            const std::size_t from = seen.size() >= clear.size() ? seen.size() - clear.size() + 1 : 0;
            seen.append(block, static_cast<std::size_t>(n));
            for (std::size_t at = seen.find(clear, from); at != std::string::npos; at = seen.find(clear, at + 1))
                redraws.push_back(Clock::now());
        }
    };
    // The questions, answered as a terminal without pixels; then the first frame.
    read_for(std::chrono::seconds(5), [&] { return seen.find("\x1b[c") != std::string::npos; });
    ASSERT_NE(seen.find("\x1b[c"), std::string::npos) << "the device asked nothing";
    ASSERT_EQ(::write(master, "\x1b[?62;22c", 9), 9);
    read_for(std::chrono::seconds(5), [&] { return !redraws.empty(); });
    ASSERT_FALSE(redraws.empty()) << "no first frame";

    // Twenty new sizes in a burst, each signalled as a terminal does.
    for (int i = 0; i < 20; ++i) {
        size.ws_col = static_cast<unsigned short>(90 + i % 7);
        size.ws_row = static_cast<unsigned short>(30 + i % 5);
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
        ::kill(child, SIGWINCH);
    }
    const auto last_signal = Clock::now();
    const std::size_t before = redraws.size();
    // Quiet for a good while after the storm: by then the settled redraw has come.
    read_for(std::chrono::seconds(5), [&] { return !redraws.empty() && Clock::now() - redraws.back() > std::chrono::milliseconds(500); });
    ASSERT_GT(redraws.size(), before) << "nothing drawn after the new sizes";
    EXPECT_GE(redraws.back() - last_signal, std::chrono::milliseconds(100))
        << "the last redraw came " << std::chrono::duration_cast<std::chrono::milliseconds>(redraws.back() - last_signal).count()
        << " ms after the last new size, before the size had settled";

    ASSERT_EQ(::write(master, "\x1b", 1), 1);
    int status = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < end) read_for(std::chrono::milliseconds(50), [] { return false; });
    if (done == 0) ::kill(child, SIGKILL), ::waitpid(child, &status, 0);
    EXPECT_EQ(done, child) << "the device did not end on Esc";
    ::close(master);
}

}  // namespace
