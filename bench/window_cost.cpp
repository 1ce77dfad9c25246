// What the program's window costs on a desktop without a GPU: the built program in its
// window on a private X server (Xvfb, where OpenGL can only be Mesa's software
// rasteriser), measured from /proc:
//  - resident memory (VmRSS, and its peak VmHWM) and threads once the start screen shows;
//  - the CPU time (utime + stime) that an arrow held for 2 s costs, as a share of one
//    core over the hold and the moment after it in which the last keys are drawn.
// Usage: window_cost PROGRAM
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_data_home.h"
#include "x_client.h"
#include "xvfb_server.h"

extern char** environ;

using namespace korvestan::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A "Name:   value kB" line of /proc/PID/status, as a number.
long status_field(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
    return -1;
}

double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; }

// User and system CPU time of the process so far, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (values.size() < 13) return 0;
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return static_cast<double>(std::atoll(values[11].c_str()) + std::atoll(values[12].c_str())) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool shows_something(XClient& x, XClient::WindowId window)
{
    const auto picture = x.grab(window);
    if (!picture) return false;
    for (const auto& pixel : picture->pixels)
        if (pixel.r != 0 || pixel.g != 0 || pixel.b != 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    static const ScratchDataHome data_home;
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_cost PROGRAM\n");
        return 2;
    }
    auto server = XvfbServer::start();
    if (!server) {
        std::fprintf(stderr, "window_cost: Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("KORVESTAN_VIDEO", "window", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("KORVESTAN_SNAPSHOT");

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    char* arguments[] = {argv[1], nullptr};
    if (posix_spawn(&pid, argv[1], &files, nullptr, arguments, environ) != 0) {
        std::fprintf(stderr, "window_cost: cannot start %s\n", argv[1]);
        return 1;
    }
    posix_spawn_file_actions_destroy(&files);

    auto x = XClient::connect(server->display());
    const auto window = x ? x->find_window("KORVESTAN", 20s) : std::nullopt;
    if (!window || !x->focus(*window)) {
        std::fprintf(stderr, "window_cost: no window\n");
        ::kill(pid, SIGKILL);
        return 1;
    }
    const auto deadline = Clock::now() + 20s;
    while (!shows_something(*x, *window) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1s);  // the start screen settles
    std::printf("window cost on Xvfb, no GPU\n");
    std::printf("after start:    resident %6.1f MB (peak %6.1f MB), %ld threads\n", megabytes(status_field(pid, "VmRSS")),
                megabytes(status_field(pid, "VmHWM")), status_field(pid, "Threads"));

    const double cpu_before = cpu_seconds(pid);
    const auto start = Clock::now();
    const bool held = run_command({"xdotool", "keydown", "Right", "sleep", "2", "keyup", "Right"}, 60s) == 0;
    std::this_thread::sleep_for(300ms);  // the last keys drawn
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds(pid) - cpu_before;
    if (!held) std::fprintf(stderr, "window_cost: xdotool failed\n");
    std::printf("arrow held 2 s: %.1f ms of CPU in %.2f s, %.1f%% of a core\n", cpu * 1e3, wall, 100.0 * cpu / wall);
    std::printf("after the hold: resident %6.1f MB (peak %6.1f MB), %ld threads\n", megabytes(status_field(pid, "VmRSS")),
                megabytes(status_field(pid, "VmHWM")), status_field(pid, "Threads"));

    run_command({"xdotool", "key", "Escape"}, 60s);
    int status = 0;
    for (const auto end = Clock::now() + 30s; Clock::now() < end;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::fprintf(stderr, "window_cost: the program did not end after Esc\n");
    return 1;
}
