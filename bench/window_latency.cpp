// How soon the window shows a key, and what the window costs while nobody types.
// Runs the window device in this process on a private X server (Xvfb):
//  - from SDL: a key-down pushed into SDL's queue (SDL_PushEvent), to the return of
//    the present that shows the pixel the key drew: the device's own share;
//  - through X: a key press sent to the window through the X server (XSendEvent from
//    a second connection), to the same point: the device plus the X server's trip;
//  - idle: the process's CPU time (getrusage) over five seconds of waiting for a key.
// Xvfb has no GPU, so the device draws with SDL's software renderer there;
// SDL_RENDER_DRIVER=opengl measures the OpenGL renderer (Mesa's llvmpipe) instead.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "devices/device.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace korvestan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int keys_timed = 1000;

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(const char* what, std::vector<double> microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[static_cast<std::size_t>(fraction * static_cast<double>(microseconds.size() - 1))];
    };
    std::printf("%-34s median %8.1f us   99th %8.1f us   max %8.1f us   (%zu keys)\n", what, at(0.5), at(0.99),
                microseconds.back(), microseconds.size());
}

// Each key moves a pen one pixel, as the drawing program's arrows do, and is timed
// from `send` to the return of the present that shows it.
std::vector<double> time_keys(DisplayDevice& device, Screen& screen, const std::function<void()>& send)
{
    std::vector<double> microseconds;
    KeyQueue keys;
    int x = 0, y = 100;
    for (int i = 0; i < keys_timed; ++i) {
        const auto sent = Clock::now();
        send();
        // A key whose codes come in more than one wait is timed to its last code.
        int codes = 0;
        while (codes < 2) {
            if (device.wait_for_keys(keys) != DisplayDevice::Wait::keys_ready) {
                std::fprintf(stderr, "window_latency: the device was lost\n");
                std::exit(1);
            }
            for (; !keys.empty(); ++codes) keys.pop();
        }
        screen.set_pixel(x, y, 15);
        if (++x == Screen::width) {
            x = 0;
            ++y;
        }
        device.present(screen, screen.take_changed_area());
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    return microseconds;
}

}  // namespace

int main()
{
    auto server = korvestan::testing::XvfbServer::start();
    if (!server) {
        std::fprintf(stderr, "window_latency: Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    auto device = open_window_device();
    auto x = korvestan::testing::XClient::connect(server->display());
    const auto window = x ? x->find_window("KORVESTAN", 5s) : std::nullopt;
    if (!device || !window || !x->focus(*window)) {
        std::fprintf(stderr, "window_latency: no window\n");
        return 1;
    }
    // The device's window is the only one in this process, SDL's first.
    SDL_Window* sdl_window = SDL_GetWindowFromID(1);
    SDL_RendererInfo renderer{};
    SDL_GetRendererInfo(SDL_GetRenderer(sdl_window), &renderer);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl_window, &width, &height);
    std::printf("window device on %s, renderer %s, window %d x %d\n", SDL_GetCurrentVideoDriver(),
                renderer.name ? renderer.name : "unknown", width, height);

    Screen screen;
    device->present(screen, {0, 0, Screen::width, Screen::height});

    report("key pushed into SDL -> shown", time_keys(*device, screen, [] {
               SDL_Event key{};
               key.type = SDL_KEYDOWN;
               key.key.state = SDL_PRESSED;
               key.key.keysym.sym = SDLK_RIGHT;
               key.key.keysym.scancode = SDL_SCANCODE_RIGHT;
               SDL_PushEvent(&key);
           }));
    report("key sent through X -> shown", time_keys(*device, screen, [&] { x->send_key(*window, "Right"); }));

    // Idle: nothing comes for five seconds, then a quit ends the wait.
    KeyQueue keys;
    const double cpu_before = cpu_seconds();
    const auto idle_start = Clock::now();
    std::thread waker([] {
        std::this_thread::sleep_for(5s);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    device->wait_for_keys(keys);
    waker.join();
    const double idle_wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double idle_cpu = cpu_seconds() - cpu_before;
    std::printf("idle wait: %.2f s of wall time cost %.1f ms of CPU (%.3f%%)\n", idle_wall, idle_cpu * 1e3,
                100.0 * idle_cpu / idle_wall);
    return 0;
}
