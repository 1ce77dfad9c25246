// What a stroke of the pointer costs in the window, through the library, as the
// program takes its keys: on a private X server (Xvfb), with the window device in
// this process and a loop that does per key what the program does (the prompt, getch,
// the arrow, a line to the pen).
//  - a stroke across the screen: one move of the held left button, 639 pixels from one
//    edge to the other, pushed into SDL's queue (the device and the library's share) or
//    sent to the window through the X server (XSendEvent from a second connection);
//    timed from the sending to the return of the frame that shows the pen at the far
//    edge, with the frames it took;
//  - the pen already there: a move to the pen's own pixel, then a key; what the
//    program takes before that key and the frames shown in between.
// Frames are counted at SDL_RenderPresent, which this program wraps.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "console.h"
#include "graphics.h"
#include "scratch_data_home.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int strokes_timed = 200;
constexpr const char* prompt = "Esc aborts, Press any key to continue...\n ";

std::mutex mutex;
std::condition_variable changed;
int frames = 0;
Clock::time_point last_frame{};
std::atomic<int> pen_x{319}, pen_y{239};

}  // namespace

// Every frame the device shows ends here.
extern "C" void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static const auto real = reinterpret_cast<void (*)(SDL_Renderer*)>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    real(renderer);
    {
        std::lock_guard lock(mutex);
        ++frames;
        last_frame = Clock::now();
    }
    changed.notify_all();
}

namespace {

struct WindowPlace {
    Uint32 id = 0;
    int scale = 1, left = 0, top = 0;
};

WindowPlace find_window()
{
    WindowPlace place;
    SDL_Window* window = SDL_GetWindowFromID(1);  // the device's, the only one
    place.id = SDL_GetWindowID(window);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    place.scale = std::max(1, std::min(width / 640, height / 480));
    place.left = (width - 640 * place.scale) / 2;
    place.top = (height - 480 * place.scale) / 2;
    std::printf("window %d x %d, the screen at %d times\n", width, height, place.scale);
    return place;
}

void push_held_move(const WindowPlace& place, int x, int y, bool press)
{
    SDL_Event event{};
    if (press) {
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = place.id;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = SDL_PRESSED;
        event.button.x = place.left + x * place.scale + place.scale / 2;
        event.button.y = place.top + y * place.scale + place.scale / 2;
    } else {
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = place.id;
        event.motion.state = SDL_BUTTON_LMASK;
        event.motion.x = place.left + x * place.scale + place.scale / 2;
        event.motion.y = place.top + y * place.scale + place.scale / 2;
    }
    SDL_PushEvent(&event);
}

void push_key(SDL_Keycode sym, SDL_Scancode scancode)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

// One pass of the program's key loop; the code it took.
int take_key()
{
    console::gotoxy(4, 28);
    console::printf(prompt);
    const int key = console::getch();
    switch (key) {
    case 72: --pen_y; break;
    case 80: ++pen_y; break;
    case 75: --pen_x; break;
    case 77: ++pen_x; break;
    default: break;
    }
    lineto(pen_x, pen_y);
    return key;
}

bool wait_for(const std::function<bool()>& condition)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, condition);
}

}  // namespace

int main()
{
    static const ScratchDataHome data_home;
    auto server = korvestan::testing::XvfbServer::start();
    if (!server) {
        std::fprintf(stderr, "pointer_stroke_bench: Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("KORVESTAN_VIDEO", "window", 1);
    for (const char* name : {"WAYLAND_DISPLAY", "KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"}) ::unsetenv(name);
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, KORVESTAN_DATA_DIR);
    if (graphresult() != 0) {
        std::fprintf(stderr, "pointer_stroke_bench: no window\n");
        return 1;
    }
    const WindowPlace place = find_window();

    auto x = korvestan::testing::XClient::connect(server->display());
    const auto x_window = x ? x->find_window("KORVESTAN", 5s) : std::nullopt;
    if (!x_window) {
        std::fprintf(stderr, "pointer_stroke_bench: the window is not on the X server\n");
        return 1;
    }
    using Send = std::function<void(int x, int y, bool press)>;
    const Send into_sdl = [&](int to_x, int to_y, bool press) { push_held_move(place, to_x, to_y, press); };
    const Send through_x = [&](int to_x, int to_y, bool press) {
        using Event = korvestan::testing::XClient::PointerEvent;
        x->send_pointer(*x_window, press ? Event::press : Event::held_move, place.left + to_x * place.scale + place.scale / 2,
                        place.top + to_y * place.scale + place.scale / 2);
    };

    // The user's thread; this one is the program. After a first key and a press at the
    // left edge, each stroke goes to the other edge once the last one shows.
    struct Series {
        const char* name;
        Send send;
        std::vector<double> microseconds;
        std::vector<int> frames;
    };
    std::vector<Series> series = {{"moves pushed into SDL", into_sdl, {}, {}}, {"moves sent through X", through_x, {}, {}}};
    int codes_before_key = -1, frames_before_key = -1;
    std::atomic<int> codes_taken{0};
    std::atomic<bool> key_seen{false};
    std::thread user([&] {
        push_key(SDLK_F1, SDL_SCANCODE_F1);
        for (Series& timed : series) {
            timed.send(0, 239, true);
            if (!wait_for([] { return pen_x == 0; })) return;
            for (int i = 0; i < strokes_timed; ++i) {
                const int target = i % 2 == 0 ? 639 : 0;
                // Idle first: the program waits with everything shown.
                std::this_thread::sleep_for(2ms);
                int frames_before;
                {
                    std::lock_guard lock(mutex);
                    frames_before = frames;
                }
                const auto sent = Clock::now();
                timed.send(target, 239, false);
                if (!wait_for([&] { return frames > frames_before && pen_x == target && last_frame > sent; })) return;
                std::this_thread::sleep_for(20ms);  // any later frame would show here
                std::lock_guard lock(mutex);
                timed.microseconds.push_back(std::chrono::duration<double, std::micro>(last_frame - sent).count());
                timed.frames.push_back(frames - frames_before);
            }
        }
        // The pen already there: a move to its own pixel, then a key.
        std::this_thread::sleep_for(20ms);
        int frames_before;
        {
            std::lock_guard lock(mutex);
            frames_before = frames;
        }
        const int codes_before = codes_taken;
        push_held_move(place, pen_x, pen_y, false);
        push_key(SDLK_F2, SDL_SCANCODE_F2);
        while (!key_seen) std::this_thread::sleep_for(1ms);
        std::lock_guard lock(mutex);
        codes_before_key = codes_taken - codes_before - 2;  // all but the key's own two
        frames_before_key = frames - frames_before;
    });
    // The program's loop, until F2 (0 then 60) ends it.
    for (int previous = -1;;) {
        const int key = take_key();
        ++codes_taken;
        if (previous == 0 && key == 60) {
            {
                std::lock_guard lock(mutex);
                key_seen = true;
            }
            break;
        }
        previous = key;
    }
    user.join();
    closegraph();

    for (Series& timed : series) {
        std::vector<double>& microseconds = timed.microseconds;
        if (microseconds.size() != static_cast<std::size_t>(strokes_timed)) {
            std::fprintf(stderr, "pointer_stroke_bench: the strokes did not show (%s)\n", timed.name);
            return 1;
        }
        std::sort(microseconds.begin(), microseconds.end());
        const auto at = [&](double fraction) {
            return microseconds[static_cast<std::size_t>(fraction * static_cast<double>(microseconds.size() - 1))];
        };
        const auto [fewest, most] = std::minmax_element(timed.frames.begin(), timed.frames.end());
        std::printf("stroke of 639 pixels, %s, last move -> shown: median %.0f us   99th %.0f us   max %.0f us   "
                    "(%zu strokes, %d to %d frames each)\n",
                    timed.name, at(0.5), at(0.99), microseconds.back(), microseconds.size(), *fewest, *most);
    }
    std::printf("a move to the pen's own pixel: %d codes taken before the next key, %d frames shown\n",
                codes_before_key, frames_before_key);
    return 0;
}
