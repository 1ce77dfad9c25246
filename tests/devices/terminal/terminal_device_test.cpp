// The terminal device in this process, on a pty that the test plays the terminal of:
// the keys it takes and leaves, a lone Esc, end of input and a termination signal; and
// the whole program against hostile terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "devices/device.h"
#include "devices/terminal/terminal_output.h"
#include "os/termination.h"
#include "png_image.h"
#include "run_program.h"
#include "terminal_session.h"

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
    case DisplayDevice::Wait::save_asked: return "save asked, keys " + codes_of(keys);
    case DisplayDevice::Wait::device_lost: return "lost";
    case DisplayDevice::Wait::terminated: return "terminated";
    case DisplayDevice::Wait::undo_asked: return "undo asked, keys " + codes_of(keys);
    case DisplayDevice::Wait::redo_asked: return "redo asked, keys " + codes_of(keys);
    case DisplayDevice::Wait::pointer_moved: {
        const IntPoint at = device.pointer_pixel();
        return "pointer at " + std::to_string(at.x) + "," + std::to_string(at.y) + ", keys " + codes_of(keys);
    }
    }
    return "";
}

// The device's side: run in the child, on the pty.
[[noreturn]] void run_device(int report)
{
    catch_termination_signals();
    auto device = open_terminal_device(TerminalPainting::cells);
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

// How report_waits opens the device.
TerminalPainting painting_to_open = TerminalPainting::cells;

// Six waits, each told as it ends, then the device closed.
[[noreturn]] void report_waits(int report)
{
    // A terminal of its own, whatever the test runs in.
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    auto device = open_terminal_device(painting_to_open);
    if (!device) {
        tell(report, "no device");
        ::_exit(1);
    }
    KeyQueue keys;
    for (int step = 0; step < 6; ++step) tell(report, wait_result(*device, keys));
    device.reset();
    ::_exit(0);
}

class TerminalDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { start(run_device); }
    void start(void (*device_side)(int))
    {
        if (child_ > 0) TearDown();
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
            device_side(report_[1]);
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
        master_ = -1;
        child_ = -1;
        shown_.clear();
        ::close(report_[0]);
    }

    // Reads what the device wrote to the terminal until `text` is in it; what was read
    // up to its end is then gone, and what came before it is in `before`.
    bool terminal_shows(const std::string& text, std::string* before = nullptr)
    {
        std::size_t at;
        while ((at = shown_.find(text)) == std::string::npos) {
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, 5000) <= 0) return false;
            char block[4096];
            const ssize_t n = ::read(master_, block, sizeof block);
            if (n <= 0) return false;
            shown_.append(block, static_cast<std::size_t>(n));
        }
        if (before) *before = shown_.substr(0, at);
        shown_.erase(0, at + text.size());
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
                const ssize_t n = ::read(master_, block, sizeof block);
                if (n > 0) shown_.append(block, static_cast<std::size_t>(n));
            }
            if (!(watched[0].revents & (POLLIN | POLLHUP))) continue;
            char c;
            if (::read(report_[0], &c, 1) != 1) return line + "(no report)";
            if (c == '\n') return line;
            line += c;
        }
    }

    int master_ = -1;
    std::string shown_;  // what the device wrote to the terminal, not yet looked for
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

// Ctrl+Z, Ctrl+Y and the held left button are the device's: each ends the wait after
// the keys before it, none is a key. The mouse is asked for at the start, in cells or
// in pixels as the terminal's mode report says, and turned off at the end. Here the
// screen takes the 100 x 40 cells at a seventh, from column 5 and row 3 (1-based), a
// cell 7 screen pixels wide and 14 high, in cells of 8 x 16 pixels (none told).
TEST_F(TerminalDeviceTest, UndoRedoAndTheHeldPointerAreTheDevicesAndComeAfterTheKeysBefore)
{
    struct Case {
        const char* name;
        std::string mode_answer;  // to the question whether the mouse comes in pixels
        std::string pointer_on;
        std::string first_press, last_motion;  // at the screen's top left cell, then beyond its bottom right
        std::string first_at;
    };
    const std::vector<Case> cases = {
        {"in cells", "", "\x1b[?1002h\x1b[?1006h", "\x1b[<0;5;3M", "\x1b[<32;100;40M", "3,7"},
        {"in pixels", "\x1b[?1016;2$y", "\x1b[?1002h\x1b[?1006h\x1b[?1016h", "\x1b[<0;37;40M", "\x1b[<32;800;640M",
         "3,6"},
    };
    painting_to_open = TerminalPainting::cells;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(report_waits);
        ASSERT_TRUE(terminal_shows("\x1b[?1016$p")) << "the device did not ask for the mouse in pixels";
        type(c.mode_answer + "\x1b[?62;22c");
        ASSERT_TRUE(terminal_shows(c.pointer_on));
        type("a\x1a");
        EXPECT_EQ(report(), "undo asked, keys 97 ");
        type("\x19" "b");
        EXPECT_EQ(report(), "redo asked, keys ");
        EXPECT_EQ(report(), "keys 98 ");
        type(c.first_press + "c" + c.last_motion);
        EXPECT_EQ(report(), "pointer at " + c.first_at + ", keys ");
        EXPECT_EQ(report(), "pointer at 639,479, keys 99 ");
        type("\x1b[<0;5;3m\x1b[1;2A");  // a release is nothing; Shift+Up is ten Ups
        std::string ten_ups;
        for (int i = 0; i < 10; ++i) ten_ups += "0 72 ";
        EXPECT_EQ(report(), "keys " + ten_ups);
        EXPECT_TRUE(terminal_shows("\x1b[?1016l\x1b[?1006l\x1b[?1002l")) << "the mouse left on";
        int status = 0;
        ASSERT_EQ(::waitpid(child_, &status, 0), child_);
        child_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// The largest sixel image is asked only of a terminal that says it shows sixel, after
// it has said so: others may not know the question (kitty writes a parse error to its log).
TEST_F(TerminalDeviceTest, AsksTheLargestSixelImageOnlyOfASixelTerminal)
{
    painting_to_open = TerminalPainting::ask;
    struct Case {
        const char* name;
        std::string attributes;
        bool asked;
    };
    for (const Case& c : {Case{"no sixel", "\x1b[?62;22c", false}, Case{"sixel", "\x1b[?62;4;22c", true}}) {
        SCOPED_TRACE(c.name);
        start(report_waits);
        std::string first;
        ASSERT_TRUE(terminal_shows("\x1b[c", &first));
        EXPECT_EQ(first.find("\x1b[?2;1S"), std::string::npos) << "asked before the terminal said what it is";
        type(c.attributes);
        std::string then;
        if (c.asked) {
            ASSERT_TRUE(terminal_shows("\x1b[?2;1S\x1b[c"));
            type("\x1b[?2;0;1200;900S" + c.attributes);
        }
        ASSERT_TRUE(terminal_shows("\x1b[?1049h", &then)) << "the screen was never entered";
        EXPECT_EQ(then.find("\x1b[?2;1S"), std::string::npos);
    }
}

// Over a slow link, which brings the bytes of a sequence tens of milliseconds apart, the
// device learns the pace from its answers: an arrow's bytes as far apart are an arrow,
// not an Esc and two characters; a lone Esc is still Esc.
TEST_F(TerminalDeviceTest, OnASlowLinkAnArrowIsNoEsc)
{
    painting_to_open = TerminalPainting::cells;
    start(report_waits);
    ASSERT_TRUE(terminal_shows("\x1b[c"));
    const auto slowly = [&](const std::string& bytes, std::chrono::milliseconds apart) {
        for (char byte : bytes) {
            type(std::string(1, byte));
            std::this_thread::sleep_for(apart);
        }
    };
    slowly("\x1b[?62;22c", std::chrono::milliseconds(60));
    ASSERT_TRUE(terminal_shows("\x1b[?1049h"));
    slowly("\x1b[A", std::chrono::milliseconds(45));
    EXPECT_EQ(report(), "keys 0 72 ");
    type("\x1b");
    EXPECT_EQ(report(), "keys 27 ");
}

}  // namespace

// The output queue on a pipe that nobody reads yet: a large piece begun holds back no
// edits, far behind it the pieces not begun are dropped, and what comes out is whole
// pieces only, never a sequence cut.
TEST(TerminalOutput, DropsOnlyPiecesNotBegunAndNeverCutsOne)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string out;
    {
        TerminalOutput output(ends[1]);
        const std::string frame(3 * TerminalOutput::behind_bytes, 'F');  // more than the pipe holds
        output.send(frame);
        ASSERT_TRUE(output.waiting());
        const std::string edit(1024, 'e');
        for (int i = 0; i < 100; ++i) output.send(edit);
        EXPECT_FALSE(output.drop_frames_if_behind()) << "a slow frame dropped the edits behind it";
        for (std::size_t i = 0; i < TerminalOutput::behind_bytes / edit.size(); ++i) output.send(edit);
        EXPECT_TRUE(output.drop_frames_if_behind());
        EXPECT_FALSE(output.drop_frames_if_behind()) << "nothing but the frame begun is left";
        output.send("W");  // the whole frame that replaces what was dropped
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((output.waiting() || out.size() < frame.size() + 1) && std::chrono::steady_clock::now() < deadline) {
            char block[65536];
            pollfd in{ends[0], POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                const ssize_t n = ::read(ends[0], block, sizeof block);
                if (n > 0) out.append(block, static_cast<std::size_t>(n));
            }
            output.flush();
        }
        EXPECT_EQ(out.size(), frame.size() + 1);
        EXPECT_TRUE(out == frame + "W") << "the output was not the frame begun, whole, and then the new one";
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

// ---------------------------------------------------------------- hostile terminals
//
// The whole program on a pty whose terminal misbehaves: it stops reading, tells absurd
// sizes, answers in a trickle, or is no terminal the program knows. Whatever it does,
// the program ends as asked, writes what it was asked to, says what went wrong where
// the user sees it, and leaves the terminal's modes as they were.

namespace {

using namespace korvestan::testing;
using namespace std::chrono_literals;

constexpr const char* leave_sequence = "\x1b[?1049l";
constexpr const char* attributes_answer = "\x1b[?62;22c";

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The peak memory of a running process, in megabytes; -1 where it cannot be read.
long peak_megabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

// Sanitizers keep freed memory in quarantine, so a peak there says nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peak_memory_means_anything = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool peak_memory_means_anything = false;
#else
constexpr bool peak_memory_means_anything = true;
#endif
#else
constexpr bool peak_memory_means_anything = true;
#endif

// The start of what the terminal showed, readable in a failure message.
std::string glimpse(const std::string& text)
{
    std::string shown;
    for (const char c : text.substr(0, 400)) {
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += byte >= 0x20 && byte < 0x7f ? std::string(1, c) : std::string(escaped);
    }
    return shown;
}

// One run of the program in the hostile terminal, for a case to play.
struct Hostile {
    TerminalSession& session;
    std::string folder;

    std::string file(const std::string& name) const { return folder + "/" + name; }
    // What the terminal shows after the program gave it back: held messages.
    std::string after_leaving() const
    {
        const std::string& out = session.output();
        const std::size_t at = out.rfind(leave_sequence);
        return at == std::string::npos ? "(never left)" : out.substr(at + std::strlen(leave_sequence));
    }
    // Reads until `text` has come after the leave sequence (a status line may show it
    // before), and gives all that came after it.
    std::string wait_after_leaving(const std::string& text)
    {
        session.wait_for_output_where(
            [&](const std::string& out) {
                const std::size_t at = out.rfind(leave_sequence);
                return at != std::string::npos && out.find(text, at) != std::string::npos;
            },
            5s);
        return after_leaving();
    }
    // The terminal after a while of reading nothing at all: the program must have ended.
    void expect_ended_unread()
    {
        EXPECT_EQ(session.wait(5s), 1) << "the program did not end while the terminal read nothing";
    }
    // Once the terminal reads again, the leave sequence comes.
    void expect_leave_when_read()
    {
        EXPECT_TRUE(session.wait_for_output(leave_sequence, 5s)) << "no leave sequence once the terminal read again";
    }
    // Reads what comes for `time`: the terminal's pace between bytes of a trickle.
    void read_for(std::chrono::milliseconds time)
    {
        session.wait_for_output_where([](const std::string&) { return false; }, time);
    }
    void check_peak_memory()
    {
        const long peak = peak_megabytes(session.program());
        if (peak_memory_means_anything) {
            EXPECT_LT(peak, 64) << "MB at its peak";
        }
    }
    std::vector<std::string> temporary_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".screen.png.", 0) == 0) names.push_back(name);
        }
        return names;
    }
};

struct HostileCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    TerminalShape shape;
    std::function<void(Hostile&)> play;  // plays the terminal until the program has ended
    std::vector<std::string> unset = {};
};

winsize window(unsigned short columns, unsigned short rows, unsigned short x_pixels = 0, unsigned short y_pixels = 0)
{
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    size.ws_xpixel = x_pixels;
    size.ws_ypixel = y_pixels;
    return size;
}

const winsize large = window(200, 70);

// A terminal that answers the questions, reads until the screen is taken over, and
// then reads nothing more.
void stop_reading(Hostile& h, const std::string& keys)
{
    ASSERT_TRUE(h.session.wait_for_output("\x1b[c", 10s)) << "no questions";
    h.session.type(attributes_answer);
    ASSERT_TRUE(h.session.wait_for_output("\x1b[?1049h", 10s)) << "the screen was not taken over";
    h.session.type(keys);
}

// Plays `keys`, then waits until the program can write no more: whatever comes next
// finds a terminal that is full and a program that waits.
void stall(Hostile& h, const std::string& keys)
{
    stop_reading(h, keys);
    ASSERT_TRUE(h.session.wait_until_stalled(10s)) << "the terminal never filled up with unread output";
}

void stalls_and_ends_on(Hostile& h, int signal_number, int signals)
{
    stall(h, "\r" + std::string(50 * 3, ' '));
    for (int i = 0; i < signals; ++i) {
        ::kill(h.session.program(), signal_number);
        std::this_thread::sleep_for(1ms);  // a storm, not one signal
    }
    h.expect_ended_unread();
}

// A start that tells absurd figures; the program draws, takes a key, and Esc ends it.
void absurd(Hostile& h, const std::string& answers, const std::string& drawn, const std::string& edited)
{
    ASSERT_TRUE(h.session.wait_for_output("\x1b[c", 10s)) << "no questions";
    h.session.type(answers);
    ASSERT_TRUE(h.session.wait_for_output(drawn, 10s)) << "nothing drawn";
    const std::size_t edits_before = count_of(h.session.output(), edited);
    h.session.type("\r");  // a new screen: the largest edit there is
    EXPECT_TRUE(h.session.wait_for_output_where(
        [&](const std::string& out) { return count_of(out, edited) > edits_before; }, 10s))
        << "the key's frame never came";
    h.check_peak_memory();
    h.session.type("\x1b");
    EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
    EXPECT_EQ(h.session.wait(5s), 1);
}

const std::vector<HostileCase>& hostile_cases()
{
    static const std::vector<HostileCase> cases = {
        {"stops reading: Esc ends it, the snapshot is written",
         {{"KORVESTAN_VIDEO", "cells"}, {"KORVESTAN_SNAPSHOT", "screen.png"}},
         {large},
         [](Hostile& h) {
             std::string arrows;
             for (int i = 0; i < 200; ++i) arrows += "\x1b[C";
             stall(h, "\r4" + arrows);
             h.session.type("\x1b");
             h.expect_ended_unread();
             EXPECT_TRUE(read_png(h.file("screen.png"))) << "no snapshot";
             h.expect_leave_when_read();
         }},
        {"stops reading: a termination signal ends it, the snapshot is written",
         {{"KORVESTAN_VIDEO", "cells"}, {"KORVESTAN_SNAPSHOT", "screen.png"}},
         {large},
         [](Hostile& h) {
             stalls_and_ends_on(h, SIGTERM, 1);
             EXPECT_TRUE(read_png(h.file("screen.png"))) << "no snapshot";
             h.expect_leave_when_read();
             const std::string after = h.wait_after_leaving("ended by signal");
             EXPECT_NE(after.find("ended by signal"), std::string::npos) << glimpse(after);
         }},
        {"stops reading: a storm of signals ends it and leaves no temporary file",
         {{"KORVESTAN_VIDEO", "cells"}, {"KORVESTAN_SNAPSHOT", "screen.png"}},
         {large},
         [](Hostile& h) {
             stalls_and_ends_on(h, SIGTERM, 20);
             EXPECT_EQ(h.temporary_files(), std::vector<std::string>{});
             h.expect_leave_when_read();
         }},
        {"a cell of 99999 pixels (kitty)",
         {{"KORVESTAN_VIDEO", "terminal"}},
         {large},
         [](Hostile& h) {
             absurd(h, "\x1b_Gi=31;OK\x1b\\\x1b[6;99999;99999t" + std::string(attributes_answer), "a=T", "\x1b_G");
         }},
        {"a text area of 99999 pixels and a window of 65535 pixels (sixel)",
         {{"KORVESTAN_VIDEO", "terminal"}},
         {window(200, 70, 65535, 65535)},
         [](Hostile& h) { absurd(h, "\x1b[4;99999;99999t\x1b[?62;4;22c", "\x1bP9;1;0q", "\x1bP9;1;0q"); }},
        {"a window of 65535 x 65535 cells",
         {{"KORVESTAN_VIDEO", "terminal"}},
         {window(65535, 65535, 65535, 65535)},
         [](Hostile& h) { absurd(h, "\x1b_Gi=31;OK\x1b\\" + std::string(attributes_answer), "a=T", "\x1b_G"); }},
        {"answers that trickle in past the time bound are no keys",
         {{"KORVESTAN_VIDEO", "terminal"}, {"KORVESTAN_RECORD", "keys"}},
         {large},
         [](Hostile& h) {
             ASSERT_TRUE(h.session.wait_for_output("\x1b[c", 10s)) << "no questions";
             for (const char byte : "\x1b_Gi=31;OK\x1b\\\x1b[8;70;200t" + std::string(attributes_answer)) {
                 h.session.type(std::string(1, byte));
                 h.read_for(40ms);
             }
             h.session.type("5\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_EQ(read_whole_file(h.file("keys")), "5\x1b") << "the keys taken";
         }},
        {"keys typed while the questions are out are kept, in order, however late the answers come",
         {{"KORVESTAN_VIDEO", "terminal"}, {"KORVESTAN_RECORD", "keys"}},
         {large},
         [](Hostile& h) {
             ASSERT_TRUE(h.session.wait_for_output("\x1b[c", 10s)) << "no questions";
             // Typed right after Enter, before any answer, as over a link of 400 ms each way.
             h.session.type("\r\x1b[C\x1b[C\x1bOB");
             // Past the time bound for the answers: the screen is drawn in cells meanwhile.
             ASSERT_TRUE(h.session.wait_for_output("\x1b[?1049h", 10s)) << "the screen was not taken over";
             h.session.type("\x1b[6;16;8t\x1b[D" + std::string(attributes_answer) + "\x1b[A");
             h.session.type("\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_EQ(read_whole_file(h.file("keys")), std::string("\r\0M\0M\0P\0K\0H\x1b", 12)) << "the keys taken";
         }},
        {"answers that trickle in for seconds are no keys, and the pixels they show are taken then",
         {{"KORVESTAN_VIDEO", "terminal"}, {"KORVESTAN_RECORD", "keys"}},
         {large},
         [](Hostile& h) {
             ASSERT_TRUE(h.session.wait_for_output("\x1b[c", 10s)) << "no questions";
             const std::string answers = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[4;1120;1600t\x1bP>|kitty(0.26.5)\x1b\\" +
                                         std::string(attributes_answer);
             // A byte every 70 ms: more than four seconds of answers. Meanwhile the screen
             // is drawn in cells, and once the last has come, in kitty's images.
             for (const char byte : answers) {
                 h.session.type(std::string(1, byte));
                 h.read_for(70ms);
             }
             EXPECT_TRUE(h.session.wait_for_output_where(
                 [&](const std::string& out) {
                     const std::size_t cells = out.find("\xe2\x96\x80");
                     return cells != std::string::npos && out.find("a=T,", cells) != std::string::npos;
                 },
                 10s))
                 << "the screen was not drawn in cells and then in kitty's images";
             h.session.type("5\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_EQ(read_whole_file(h.file("keys")), "5\x1b") << "the keys taken";
         }},
        {"a CSI of hundreds of parameters and strings of kilobytes are dropped whole",
         {{"KORVESTAN_VIDEO", "cells"}, {"KORVESTAN_RECORD", "keys"}},
         {large},
         [](Hostile& h) {
             h.session.type(attributes_answer);
             ASSERT_TRUE(h.session.wait_for_output("\xe2\x96\x80", 10s)) << "nothing drawn";
             std::string parameters;
             for (int i = 0; i < 300; ++i) parameters += std::to_string(i % 10) + ";";
             // An OSC left unterminated ends at the next key's ESC.
             h.session.type("\r\x1b[" + parameters + "m5\x1b]2;" + std::string(1024, 'x') + "\x1b[C6\x1bP" +
                            std::string(3000, 'q') + "\x1b\\7\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_EQ(read_whole_file(h.file("keys")), std::string("\r5\0M67\x1b", 7)) << "the keys taken";
         }},
        {"kitty's images are deleted at the end, each once",
         {{"KORVESTAN_VIDEO", "kitty"}},
         {large},
         [](Hostile& h) {
             h.session.type(attributes_answer);
             ASSERT_TRUE(h.session.wait_for_output("a=T,", 10s)) << "nothing drawn";
             h.session.type("\r4\x1b[C\x1b[C\x1b[B");  // edits, which place patches
             h.session.type("\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             // After the last image sent: the deletes of the end, and of patches covered by the last.
             std::map<std::string, int> deletes;
             const std::string& out = h.session.output();
             const std::string delete_command = "\x1b_Ga=d,d=I,q=2,i=";
             for (std::size_t at = out.find(delete_command, out.rfind("a=T,")); at != std::string::npos;
                  at = out.find(delete_command, at + 1))
                 ++deletes[out.substr(at + delete_command.size(), out.find('\x1b', at + 1) - at - delete_command.size())];
             EXPECT_EQ(deletes["4242"], 1) << "the image deleted so often at the end";
             for (const auto& [id, count] : deletes) EXPECT_LE(count, 1) << "image " << id;
         }},
        {"a locale that is not UTF-8: one colour a cell, said so, and nothing but ASCII",
         {{"KORVESTAN_VIDEO", "cells"}, {"LC_ALL", "C"}},
         {large},
         [](Hostile& h) {
             h.session.type(attributes_answer);
             ASSERT_TRUE(h.session.wait_for_output("Ctrl+F11 zoom - Esc ends - one colour a cell", 10s))
                 << glimpse(h.session.output());
             h.session.type("\r4\x1b[C\x1b[15;5~");
             EXPECT_TRUE(h.session.wait_for_output(" - saved korvestan-001.png", 10s));
             h.session.type("\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             const std::string& out = h.session.output();
             const auto beyond_ascii = std::find_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
             EXPECT_EQ(beyond_ascii, out.end()) << "a byte beyond ASCII at " << (beyond_ascii - out.begin());
         }},
        {"messages come after the screen, their names escaped",
         {{"KORVESTAN_VIDEO", "cells"},
          {"KORVESTAN_SNAPSHOT", "missing/\x1b]0;owned\x07.png"},
          {"KORVESTAN_RECORD", "missing/keys\x1b[2J"}},
         {large},
         [](Hostile& h) {
             h.session.type(attributes_answer);
             h.session.type("\r\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             const std::string after = h.wait_after_leaving("\\x1b]0;owned\\x07.png");
             for (const char* said : {"cannot record the keys in missing/keys\\x1b[2J",
                                      "cannot write the snapshot missing/\\x1b]0;owned\\x07.png"})
                 EXPECT_NE(after.find(said), std::string::npos) << glimpse(after);
             EXPECT_EQ(h.session.output().find("\x1b]0;owned"), std::string::npos) << "a raw escape code went out";
         }},
        {"TERM=dumb: detection passes the terminal by and says why",
         {{"TERM", "dumb"}},
         {large},
         [](Hostile& h) {
             EXPECT_TRUE(h.session.wait_for_output("Press any key to halt:", 10s)) << glimpse(h.session.output());
             h.session.type("x");
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_NE(h.session.output().find("TERM is dumb"), std::string::npos) << glimpse(h.session.output());
             EXPECT_EQ(h.session.output().find('\x1b'), std::string::npos) << "an escape code for a dumb terminal";
         }},
        {"no TERM: detection passes the terminal by and says why",
         {},
         {large},
         [](Hostile& h) {
             EXPECT_TRUE(h.session.wait_for_output("Press any key to halt:", 10s)) << glimpse(h.session.output());
             h.session.type("x");
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_NE(h.session.output().find("TERM is not set"), std::string::npos) << glimpse(h.session.output());
         },
         {"TERM"}},
        {"a stop that the kernel drops keeps the terminal and says why",
         {{"KORVESTAN_VIDEO", "cells"}},
         {large, true},
         [](Hostile& h) {
             h.session.type(attributes_answer);
             ASSERT_TRUE(h.session.wait_for_output("\xe2\x96\x80", 10s)) << "nothing drawn";
             ::kill(h.session.program(), SIGTSTP);
             h.session.type("\x1b");
             EXPECT_TRUE(h.session.wait_for_output(leave_sequence, 10s));
             EXPECT_EQ(h.session.wait(5s), 1);
             EXPECT_EQ(count_of(h.session.output(), leave_sequence), 1u) << "the terminal was given back before the end";
             const std::string after = h.wait_after_leaving("not stopped");
             EXPECT_NE(after.find("not stopped"), std::string::npos) << glimpse(after);
         }},
        {"a stop dropped in a group that nothing could continue takes the terminal again and says why",
         {{"KORVESTAN_VIDEO", "cells"}},
         {large, false, true},
         [](Hostile& h) {
             h.session.type(attributes_answer);
             ASSERT_TRUE(h.session.wait_for_output("\xe2\x96\x80", 10s)) << "nothing drawn";
             ::kill(h.session.program(), SIGTSTP);
             // Given back for the stop, then taken again and drawn, since it never stopped.
             const bool taken_again = h.session.wait_for_output_where(
                 [](const std::string& out) {
                     const std::size_t left = out.find(leave_sequence);
                     return left != std::string::npos && out.find("\x1b[?1049h", left) != std::string::npos &&
                            out.find("\xe2\x96\x80", out.find("\x1b[?1049h", left)) != std::string::npos;
                 },
                 10s);
             ASSERT_TRUE(taken_again) << "the terminal was not taken again; " << glimpse(h.session.output());
             // A key without Enter ends it: the key mode is on again.
             h.session.type("\x1b");
             EXPECT_EQ(h.session.wait(5s), 1);
             const std::string after = h.wait_after_leaving("not stopped");
             EXPECT_NE(after.find("not stopped"), std::string::npos) << glimpse(after);
         }},
    };
    return cases;
}

}  // namespace

TEST(HostileTerminal, EndsAsAskedSaysWhatWentWrongAndLeavesTheModesAsTheyWere)
{
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_scratch_folder("hostile");
        for (const char* data_file : {"EGAVGA.BGI", "TRIP.CHR"})
            std::filesystem::copy_file(build_folder() + "/" + data_file, folder + "/" + data_file);
        // A UTF-8 terminal, whatever the machine's own locale.
        std::map<std::string, std::string> environment{
            {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"LC_ALL", "C.UTF-8"}};
        for (const auto& [name, value] : c.environment) environment[name] = value;
        for (const std::string& name : c.unset) environment.erase(name);
        ChildSetup setup;
        setup.command = {built_program_path()};
        setup.environment.assign(environment.begin(), environment.end());
        setup.unset = {"DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY",
                       "KORVESTAN_VIDEO", "KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        setup.unset.insert(setup.unset.end(), c.unset.begin(), c.unset.end());
        std::erase_if(setup.unset, [&](const std::string& name) { return environment.count(name) > 0; });
        setup.working_folder = folder;
        {
            TerminalSession session(setup, c.shape);
            ASSERT_TRUE(session.started());
            Hostile hostile{session, folder};
            c.play(hostile);
            EXPECT_TRUE(same_modes(session.settings(), session.initial_settings())) << "the terminal's modes changed";
        }
        std::filesystem::remove_all(folder);
    }
}
