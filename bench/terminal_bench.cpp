// What the terminal device writes and how soon, for each way of drawing:
//  - through a pty, the whole program (its path is the first argument) run by this
//    program as its terminal, which answers the device's questions as a VT340 with
//    kitty's graphics would (kitty twice: as kitty itself, which edits frames, and as a
//    terminal that names itself not, which gets patches) and then types: bytes of the first frame (the start
//    screen), bytes written per arrow key after it, and key-to-output latency, from the
//    write of an arrow's bytes to the first byte of what it draws (median and 90th
//    percentile over the keys);
//  - through a pty likewise, the bytes a 100-pixel stroke of the mouse costs (its
//    reports in pixels, one a pixel, as a terminal that reports pixels sends them),
//    against 100 typed arrows over the same length;
//  - in this process, the encoders alone: time per present of a one-pixel change and
//    of the whole screen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_kitty.h"
#include "devices/terminal/terminal_sixel.h"
#include "scratch_data_home.h"

using namespace korvestan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int arrows = 200;

struct Pty {
    int master = -1;
    pid_t child = -1;
};

// Reads what comes until nothing more has come for `quiet`.
std::string read_until_quiet(int fd, std::chrono::milliseconds quiet)
{
    std::string out;
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(quiet.count())) <= 0) return out;
        char block[65536];
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) return out;
        out.append(block, static_cast<std::size_t>(n));
    }
}

Pty start(const char* program, const char* video)
{
    Pty p;
    // Room for every pixel at 8 x 16 pixels a cell; cells then show half the pixels
    // each way (320 x 120 cells), where one arrow in two changes a cell.
    const bool cells = std::strcmp(video, "cells") == 0;
    winsize size{};
    size.ws_col = cells ? 320 : 100;
    size.ws_row = cells ? 120 : 40;
    size.ws_xpixel = static_cast<unsigned short>(size.ws_col * 8);
    size.ws_ypixel = static_cast<unsigned short>(size.ws_row * 16);
    p.child = ::forkpty(&p.master, nullptr, nullptr, &size);
    if (p.child == 0) {
        ::setenv("KORVESTAN_VIDEO", video, 1);
        ::setenv("COLORTERM", "truecolor", 1);
        ::unsetenv("TMUX");
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return p;
}

void write_all(int fd, const std::string& bytes) { [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size()); }

// The program's questions end with the device attributes: waits for them all, so that
// they are answered at once.
void wait_for_questions(int master)
{
    std::string asked;
    while (asked.find("\x1b[c") == std::string::npos) {
        pollfd in{master, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0) break;
        char block[4096];
        const ssize_t n = ::read(master, block, sizeof block);
        if (n <= 0) break;
        asked.append(block, static_cast<std::size_t>(n));
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double percentile_90(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() * 9 / 10];
}

void through_a_pty(const char* program, const char* video, const char* label, const std::string& name_answer)
{
    Pty p = start(program, video);
    if (p.child < 0) {
        std::perror("forkpty");
        return;
    }
    wait_for_questions(p.master);
    write_all(p.master, "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t" + name_answer + "\x1b[?62;4c");
    const std::string first = read_until_quiet(p.master, std::chrono::milliseconds(500));
    write_all(p.master, "\r");  // past the start screen
    read_until_quiet(p.master, std::chrono::milliseconds(300));

    std::vector<double> bytes, latency_ms;
    for (int i = 0; i < arrows; ++i) {
        const char* arrow = (i / 20) % 2 == 0 ? "\x1b[C" : "\x1b[B";
        const auto sent = Clock::now();
        write_all(p.master, arrow);
        // A key whose line stays inside one shrunk cell writes nothing: no latency to time.
        pollfd in{p.master, POLLIN, 0};
        if (::poll(&in, 1, 100) > 0)
            latency_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        bytes.push_back(static_cast<double>(read_until_quiet(p.master, std::chrono::milliseconds(15)).size()));
    }
    write_all(p.master, "\x1b");
    read_until_quiet(p.master, std::chrono::milliseconds(300));
    ::kill(p.child, SIGTERM);
    ::waitpid(p.child, nullptr, 0);
    ::close(p.master);
    double mean = 0;
    for (double b : bytes) mean += b / static_cast<double>(bytes.size());
    std::printf("%-14s first frame %7zu bytes; per arrow key mean %4.0f bytes, max %4.0f; "
                "key to output median %.3f ms, 90%% %.3f ms (%zu keys that drew)\n",
                label, first.size(), mean, *std::max_element(bytes.begin(), bytes.end()), median(latency_ms),
                percentile_90(latency_ms), latency_ms.size());
}

// Where a screen pixel is in the terminal's pixels (from 1), as the device lays the
// screen out in start()'s terminal: kitty and sixel at scale 1, centred in 800 x 640
// pixels; cells two screen pixels a half cell, in cells of 8 x 16 pixels.
std::string mouse_report(const char* video, int x, int y, char final = 'M', int button = 0)
{
    const bool cells = std::strcmp(video, "cells") == 0;
    const int tx = cells ? x * 4 + 2 : x + 80, ty = cells ? y * 4 + 2 : y + 80;
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(tx + 1) + ";" + std::to_string(ty + 1) + final;
}

// One run of the program, the pen brought to (200, 200), then `move` done: the bytes
// written for it. Each way is measured in a run of its own, so that each draws on the
// same screen.
std::size_t bytes_of_a_run(const char* program, const char* video, const std::string& name_answer,
                           const std::function<std::size_t(Pty&)>& move)
{
    Pty p = start(program, video);
    if (p.child < 0) {
        std::perror("forkpty");
        return 0;
    }
    wait_for_questions(p.master);
    write_all(p.master, "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t" + name_answer + "\x1b[?1016;2$y\x1b[?62;4c");
    read_until_quiet(p.master, std::chrono::milliseconds(500));
    write_all(p.master, "\r");
    read_until_quiet(p.master, std::chrono::milliseconds(300));
    // Clicks, coming from the left; the program's first key draws from where its start
    // screen left off.
    for (const int x : {150, 200}) {
        write_all(p.master, mouse_report(video, x, 200) + mouse_report(video, x, 200, 'm'));
        read_until_quiet(p.master, std::chrono::milliseconds(50));
    }
    const std::size_t bytes = move(p);
    write_all(p.master, "\x1b");
    read_until_quiet(p.master, std::chrono::milliseconds(300));
    ::kill(p.child, SIGTERM);
    ::waitpid(p.child, nullptr, 0);
    ::close(p.master);
    return bytes;
}

void stroke_against_arrows(const char* program, const char* video, const char* label, const std::string& name_answer)
{
    const auto quiet = std::chrono::milliseconds(50);
    // 100 arrows typed one at a time to the right.
    const std::size_t typed = bytes_of_a_run(program, video, name_answer, [&](Pty& p) {
        std::size_t bytes = 0;
        for (int i = 0; i < 100; ++i) {
            write_all(p.master, "\x1b[C");
            bytes += read_until_quiet(p.master, std::chrono::milliseconds(15)).size();
        }
        return bytes + read_until_quiet(p.master, quiet).size();
    });
    // A stroke of 100 pixels to the right, as the terminal reports it: the press, a
    // report every `apart` pixels with the button held, the release.
    const auto stroke = [&](int apart) {
        return bytes_of_a_run(program, video, name_answer, [&](Pty& p) {
            std::string reports = mouse_report(video, 200, 200);
            for (int x = 200 + apart; x <= 300; x += apart) reports += mouse_report(video, x, 200, 'M', 32);
            reports += mouse_report(video, 300, 200, 'm');
            write_all(p.master, reports);
            return read_until_quiet(p.master, quiet).size();
        });
    };
    const std::size_t stroked = stroke(1), fast = stroke(10);
    std::printf("%-14s a 100-pixel stroke of the mouse %6zu bytes (a report a pixel), %6zu bytes (a report every 10); "
                "100 typed arrows %6zu bytes\n",
                label, stroked, fast, typed);
}

template <typename Encode>
double microseconds_per(Encode encode, int times)
{
    const auto begin = Clock::now();
    std::size_t total = 0;
    for (int i = 0; i < times; ++i) total += encode(i).size();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / times;
    if (total == 0) std::printf("(nothing encoded)\n");
    return us;
}

void encoders_alone()
{
    Screen screen;
    for (int x = 0; x < 640; x += 3) screen.set_pixel(x, x * 3 / 4, static_cast<std::uint8_t>(x % 16));
    const PixelFit one{1, 1};
    CellCanvas canvas(200, 70, CellColours::direct);
    canvas.redraw(screen);
    const auto pixel = [&](int i) {
        const int x = 100 + i % 400, y = 100 + (i / 400) % 300;
        screen.set_pixel(x, y, static_cast<std::uint8_t>(1 + i % 15));
        return IntRect{x, y, x + 1, y + 1};
    };
    std::printf("present of one pixel: kitty %.1f us, sixel %.1f us, cells %.1f us\n",
                microseconds_per([&](int i) { return kitty_frame_edit(screen, one, pixel(i), 1); }, 20000),
                microseconds_per([&](int i) { const IntRect r = pixel(i);
                                              return sixel_image(screen, one, {r.left / 8 * 8, r.top / 16 * 16, r.left / 8 * 8 + 8, r.top / 16 * 16 + 16}); }, 20000),
                microseconds_per([&](int i) { return canvas.update(screen, pixel(i)); }, 20000));
    std::printf("present of the whole screen: kitty %.2f ms, sixel %.2f ms, cells %.2f ms\n",
                microseconds_per([&](int) { return kitty_first_image(screen, one, {}, 1); }, 20) / 1000,
                microseconds_per([&](int) { return sixel_image(screen, one, {0, 0, 640, 480}); }, 20) / 1000,
                microseconds_per([&](int) { return canvas.redraw(screen); }, 20) / 1000);
}

}  // namespace

int main(int argc, char** argv)
{
    static const ScratchDataHome data_home;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH-OF-KORVESTAN (run in the folder of its data files)\n", argv[0]);
        return 2;
    }
    through_a_pty(argv[1], "kitty", "kitty frames", "\x1bP>|kitty(0.26.5)\x1b\\");
    through_a_pty(argv[1], "kitty", "kitty patches", "");
    for (const char* video : {"sixel", "cells"}) through_a_pty(argv[1], video, video, "");
    stroke_against_arrows(argv[1], "kitty", "kitty frames", "\x1bP>|kitty(0.26.5)\x1b\\");
    stroke_against_arrows(argv[1], "kitty", "kitty patches", "");
    for (const char* video : {"sixel", "cells"}) stroke_against_arrows(argv[1], video, video, "");
    encoders_alone();
    return 0;
}
