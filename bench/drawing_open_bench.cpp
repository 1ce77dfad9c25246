// Opening a long drawing, and the key loop, through the built program on the offscreen
// device:
//  - a drawing of 10,000,000 keys (pen steps round a square) against one of 1,000:
//    the time from start to the first frame (standard input gives only Esc, so the
//    program ends right after it) and the peak memory of each, best of three;
//  - with a second program given (a build from before undo, say), the key loop
//    without undo: 1,000,000 pen steps on standard input through each, taken turn
//    about five times, and the ratio of their best times.
// Usage: drawing_open_bench PATH/TO/korvestan [PATH/TO/other/korvestan]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Measured {
    double seconds = 0;
    long peak_kib = 0;
};

std::string pen_steps(std::size_t count)
{
    const char sides[] = {'M', 'P', 'K', 'H'};
    std::string codes;
    codes.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) codes += std::string{0, sides[(i / 100) % 4]};
    return codes;
}

void write_file(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// `program` with `input` as its standard input and `argument`, if any.
Measured run(const std::string& program, const std::string& input, const std::string& argument)
{
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(input.c_str(), O_RDONLY);
        ::dup2(fd, 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::setenv("KORVESTAN_VIDEO", "offscreen", 1);
        ::unsetenv("KORVESTAN_SNAPSHOT");
        ::unsetenv("KORVESTAN_RECORD");
        if (argument.empty())
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Measured measured;
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    measured.peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
        std::fprintf(stderr, "drawing_open_bench: %s did not end with status 1\n", program.c_str());
        std::exit(1);
    }
    return measured;
}

Measured best_of(int times, const std::string& program, const std::string& input, const std::string& argument)
{
    Measured best = run(program, input, argument);
    for (int i = 1; i < times; ++i) {
        const Measured again = run(program, input, argument);
        if (again.seconds < best.seconds) best.seconds = again.seconds;
        if (again.peak_kib < best.peak_kib) best.peak_kib = again.peak_kib;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s PATH/TO/korvestan [PATH/TO/other/korvestan]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const std::string folder = "/tmp/korvestan-open-bench-" + std::to_string(::getpid());
    if (::mkdir(folder.c_str(), 0700) != 0) return 1;
    const std::string esc = folder + "/esc", steps = folder + "/steps";
    write_file(esc, "\x1b");
    for (const std::size_t keys : {std::size_t{1000}, std::size_t{10'000'000}}) {
        const std::string drawing = folder + "/drawing-" + std::to_string(keys) + ".korvestan";
        std::size_t size = 0;
        {
            // Gone before the program starts, whose peak memory counts what a fork copies.
            const std::string bytes = "KORVESTAN drawing 1\n" + pen_steps(keys) + "\x1b";
            write_file(drawing, bytes);
            size = bytes.size();
        }
        const Measured opened = best_of(3, program, esc, drawing);
        std::printf("opening a drawing of %zu keys (%zu bytes) to its first frame and end: %.3f s, peak memory %ld KiB\n",
                    keys, size, opened.seconds, opened.peak_kib);
        // Each run added its Esc to it, a code apiece.
        ::unlink(drawing.c_str());
    }
    if (argc == 3) {
        const std::string other = argv[2];
        write_file(steps, pen_steps(1'000'000) + "\x1b");  // a temporary, gone before the runs
        double best = 1e9, best_other = 1e9;
        for (int i = 0; i < 5; ++i) {
            best = std::min(best, run(program, steps, "").seconds);
            best_other = std::min(best_other, run(other, steps, "").seconds);
        }
        std::printf("the key loop, 1,000,000 pen steps: %.3f s against %.3f s, a ratio of %.3f\n", best, best_other,
                    best / best_other);
    }
    ::unlink(esc.c_str());
    ::unlink(steps.c_str());
    ::rmdir(folder.c_str());
    return 0;
}
