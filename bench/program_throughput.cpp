// The whole program on the offscreen device fed a long script of pen steps, against
// a short one: keys a second end to end, and whether peak memory grows with the keys;
// the same with a drawing open, which keeps every key; and the time to open a drawing
// of a million keys, which are all drawn before the first frame.
// Usage: program_throughput PATH/TO/korvestan   (its data files beside it)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Measured {
    double seconds = 0;
    long peak_kib = 0;
};

// Steps that stay on the screen: a square 100 pixels a side, over and over.
std::string pen_steps(std::size_t count)
{
    const char sides[] = {'M', 'P', 'K', 'H'};
    std::string keys;
    keys.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) keys += sides[(i / 100) % 4];
    return keys + '\x1b';
}

void write_whole(int fd, const std::string& bytes)
{
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("writing the key script");
        std::exit(1);
    }
}

// A drawing file of `keys` pen steps, as a session that ended with Esc leaves it.
std::string drawing_of(std::size_t keys) { return "KORVESTAN drawing 1\n" + pen_steps(keys); }

constexpr const char* drawing_path = "/tmp/korvestan-bench.korvestan";

enum class Drawing { none, new_file, existing };

// The program with `keys` pen steps on standard input; with a drawing, a new one that
// keeps them, or an existing one of `keys` steps that is opened with no input at all.
Measured run(const std::string& program, std::size_t keys, Drawing drawing = Drawing::none)
{
    char input_path[] = "/tmp/korvestan-keys-XXXXXX";
    const int input = ::mkstemp(input_path);
    write_whole(input, drawing == Drawing::existing ? std::string() : pen_steps(keys));
    ::lseek(input, 0, SEEK_SET);
    ::unlink(input_path);
    ::unlink(drawing_path);
    if (drawing == Drawing::existing) {
        const int file = ::open(drawing_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        write_whole(file, drawing_of(keys));
        ::close(file);
    }

    const std::string folder = program.substr(0, program.find_last_of('/') + 1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input, 0);
        ::setenv("KORVESTAN_VIDEO", "offscreen", 1);
        ::unsetenv("KORVESTAN_SNAPSHOT");
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        if (drawing == Drawing::none)
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(program.c_str(), program.c_str(), drawing_path, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    ::close(input);
    ::unlink(drawing_path);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
        std::fprintf(stderr, "the program did not end with status 1\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/korvestan\n", argv[0]);
        return 2;
    }
    char* absolute = ::realpath(argv[1], nullptr);
    if (!absolute) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string program = absolute;
    std::free(absolute);
    // The best of five of each, against noise from the machine: page faults in the
    // shared libraries vary by some tens of KiB from one start to the next.
    auto best_of_five = [&](std::size_t keys, Drawing drawing = Drawing::none) {
        Measured best = run(program, keys, drawing);
        for (int i = 0; i < 4; ++i) {
            const Measured again = run(program, keys, drawing);
            if (again.seconds < best.seconds) best.seconds = again.seconds;
            if (again.peak_kib < best.peak_kib) best.peak_kib = again.peak_kib;
        }
        return best;
    };
    const Measured short_run = best_of_five(1000);
    const Measured long_run = best_of_five(1000000);
    std::printf("1,000 keys: %.4f s, peak memory %ld KiB\n", short_run.seconds, short_run.peak_kib);
    std::printf("1,000,000 keys: %.3f s, peak memory %ld KiB\n", long_run.seconds, long_run.peak_kib);
    std::printf("end to end: %.0f keys a second; peak memory grows by %ld KiB with 999,000 more keys\n",
                1e6 / long_run.seconds, long_run.peak_kib - short_run.peak_kib);
    const Measured keeping = best_of_five(1000000, Drawing::new_file);
    std::printf("1,000,000 keys kept in a drawing: %.3f s (%+.1f%% against none kept), peak memory %ld KiB\n",
                keeping.seconds, 100.0 * (keeping.seconds / long_run.seconds - 1), keeping.peak_kib);
    const Measured opening = best_of_five(1000000, Drawing::existing);
    std::printf("opening a drawing of 1,000,000 keys, to its first frame and end: %.3f s, peak memory %ld KiB\n",
                opening.seconds, opening.peak_kib);
}
