// What undo costs in the window, on a private X server (Xvfb), with the program itself
// and the library in this process, run as the platform's entry runs them:
//  - undo in a drawing of 100,000 and of 1,000,000 keys: Ctrl+Z pushed into SDL's
//    queue, to the return of the frame that shows the key taken back (the program run
//    again over every key that remains), median and 99th percentile, and the frames
//    each undo took;
//  - Ctrl+Z held at the X server's key repeat in a drawing of 10,000 keys: the repeats
//    the window was given, the keys taken back and the frames shown, and how long after
//    the key was let go the last frame came (no backlog: about one repeat's time).
// Each drawing is a small square gone round over and over, then a straight line on an
// empty row, whose last pixel each undo takes away. Frames are counted at
// SDL_RenderPresent, which this program wraps. Each case runs in a process of its own.
// Usage: undo_bench            (all cases)
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "korvestan.h"
#include "library/program_restart.h"
#include "os/drawing_request.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::mutex mutex;
std::condition_variable changed;
std::vector<Clock::time_point> frame_times;
int repeats_given = 0;

int frames_now()
{
    std::lock_guard lock(mutex);
    return static_cast<int>(frame_times.size());
}

// The frame after `count` frames, once it has come (or after 20 s).
std::optional<Clock::time_point> frame_after(int count)
{
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 20s, [&] { return static_cast<int>(frame_times.size()) > count; })) return std::nullopt;
    return frame_times[static_cast<std::size_t>(count)];
}

// Waits until no frame has come for `quiet`.
void settle(std::chrono::milliseconds quiet)
{
    for (;;) {
        const int before = frames_now();
        std::this_thread::sleep_for(quiet);
        if (frames_now() == before) return;
    }
}

bool is_undo(const SDL_Event& event)
{
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_z && (event.key.keysym.mod & KMOD_CTRL) != 0;
}

}  // namespace

// Every frame the device shows ends here.
extern "C" void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static const auto real = reinterpret_cast<void (*)(SDL_Renderer*)>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    real(renderer);
    {
        std::lock_guard lock(mutex);
        frame_times.push_back(Clock::now());
    }
    changed.notify_all();
}

// Every event the device takes passes here: the held key's repeats are counted.
extern "C" int SDL_PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 first, Uint32 last)
{
    static const auto real =
        reinterpret_cast<int (*)(SDL_Event*, int, SDL_eventaction, Uint32, Uint32)>(dlsym(RTLD_NEXT, "SDL_PeepEvents"));
    const int taken = real(events, count, action, first, last);
    if (action == SDL_GETEVENT) {
        std::lock_guard lock(mutex);
        for (int i = 0; i < taken; ++i) repeats_given += is_undo(events[i]) ? 1 : 0;
    }
    return taken;
}

namespace {

constexpr int line_keys = 300;

// `keys` keys: the square, 50 steps down onto an empty row, then the line to the right.
std::string drawing_of(std::size_t keys)
{
    const char sides[] = {'M', 'P', 'K', 'H'};
    std::string codes;
    const std::size_t square = keys - 50 - line_keys;
    for (std::size_t i = 0; i < square; ++i) codes += std::string{0, sides[i % 4]};
    for (int i = 0; i < 50; ++i) codes += std::string{0, 'P'};
    for (int i = 0; i < line_keys; ++i) codes += std::string{0, 'M'};
    return "KORVESTAN drawing 1\n" + codes + '\x1b';
}

// The program as the platform's entry runs it (library/program_entry.cpp): called
// again after each restart.
void run_program()
{
    korvestan::allow_restarts();
    for (;;) {
        try {
            MainWindow();
            UserInst();
            for (;;) Pause();
        } catch (const korvestan::ProgramRestart&) {
            korvestan::ready_library_for_restart();
        }
    }
}

void push_undo()
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_z;
    key.key.keysym.scancode = SDL_SCANCODE_Z;
    key.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&key);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Opens the drawing of `keys` keys in the window, with the program running in a thread
// of its own, and gives back when its first frame is shown.
std::string start(std::size_t keys)
{
    std::string path = "/tmp/korvestan-undo-bench-" + std::to_string(::getpid()) + ".korvestan";
    std::ofstream(path, std::ios::binary) << drawing_of(keys);
    korvestan::DrawingRequest& request = korvestan::drawing_request();
    korvestan::DrawingOpen opened = korvestan::open_drawing_to_draw(path);
    if (!opened.ok) {
        std::fprintf(stderr, "undo_bench: %s\n", opened.error.c_str());
        std::exit(1);
    }
    request.use = korvestan::DrawingUse::draw;
    request.path = path;
    request.file = opened.file;
    // The program reads its data files from the current folder first.
    if (::chdir(KORVESTAN_DATA_DIR) != 0) std::exit(1);
    ::setenv("KORVESTAN_VIDEO", "window", 1);
    for (const char* name : {"WAYLAND_DISPLAY", "KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"}) ::unsetenv(name);
    std::thread(run_program).detach();
    if (!frame_after(0)) {
        std::fprintf(stderr, "undo_bench: no window\n");
        std::exit(1);
    }
    settle(300ms);
    return path;
}

void report_undos(std::size_t keys, int undos)
{
    const std::string path = start(keys);
    const auto size_before = std::filesystem::file_size(path);
    std::vector<double> times;
    int most_frames = 0;
    for (int i = 0; i < undos; ++i) {
        const int before = frames_now();
        const auto sent = Clock::now();
        push_undo();
        const auto shown = frame_after(before);
        if (!shown) {
            std::fprintf(stderr, "undo_bench: no frame after an undo\n");
            std::exit(1);
        }
        times.push_back(ms(*shown - sent));
        settle(30ms);
        most_frames = std::max(most_frames, frames_now() - before);
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double fraction) {
        return times[static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1))];
    };
    const auto taken = (size_before - std::filesystem::file_size(path)) / 2;
    std::printf("undo in a drawing of %zu keys: median %.2f ms, 99th %.2f ms, max %.2f ms (%d undos, at most %d "
                "frame%s each, %ju keys taken from the file)\n",
                keys, at(0.5), at(0.99), times.back(), undos, most_frames, most_frames == 1 ? "" : "s",
                static_cast<std::uintmax_t>(taken));
    std::filesystem::remove(path);
}

void report_held(std::size_t keys)
{
    const std::string path = start(keys);
    const auto size_before = std::filesystem::file_size(path);
    const char* display = std::getenv("DISPLAY");
    auto x = display ? korvestan::testing::XClient::connect(display) : nullptr;
    const auto window = x ? x->find_window("korvestan-undo-bench-" + std::to_string(::getpid()) + ".korvestan \u2014 KORVESTAN", 5s)
                          : std::nullopt;
    if (!window || !x->focus(*window)) {
        std::fprintf(stderr, "undo_bench: the window is not on the X server\n");
        std::exit(1);
    }
    const int frames_before = frames_now();
    const auto held = Clock::now();
    if (std::system("xdotool keydown ctrl+z sleep 3 keyup z keyup ctrl") != 0) {
        std::fprintf(stderr, "undo_bench: xdotool failed\n");
        std::exit(1);
    }
    const auto let_go = Clock::now();
    settle(500ms);
    int frames = 0, repeats = 0;
    Clock::time_point last{};
    {
        std::lock_guard lock(mutex);
        frames = static_cast<int>(frame_times.size()) - frames_before;
        repeats = repeats_given;
        last = frame_times.back();
    }
    const auto taken = (size_before - std::filesystem::file_size(path)) / 2;
    const double after = ms(last - let_go);
    std::printf("Ctrl+Z held %.1f s in a drawing of %zu keys: %d presses and repeats given, %ju keys taken back, %d "
                "frames; the last frame %.1f ms %s the key was let go\n",
                std::chrono::duration<double>(let_go - held).count(), keys, repeats, static_cast<std::uintmax_t>(taken),
                frames, after < 0 ? -after : after, after < 0 ? "before" : "after");
    std::filesystem::remove(path);
}

// Runs one case in a process of its own: the library has one session a process.
void run_case(const char* self, const std::string& which)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, which.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "undo_bench: the case %s failed\n", which.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2) {
        const std::string which = argv[1];
        if (which == "100000") report_undos(100000, 200);
        if (which == "1000000") report_undos(1000000, 50);
        if (which == "held") report_held(10000);
        std::fflush(stdout);
        std::_Exit(0);  // the program's thread is still in its wait
    }
    auto server = korvestan::testing::XvfbServer::start();
    if (!server) {
        std::fprintf(stderr, "undo_bench: Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", server->display().c_str(), 1);
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';
    for (const char* which : {"100000", "1000000", "held"}) run_case(self, which);
    return 0;
}
