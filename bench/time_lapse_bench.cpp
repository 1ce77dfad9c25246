// korvestan --time-lapse end to end: the size of its GIFs against the same GIFs made as
// small as `gifsicle -O3` makes them (goal: at most 1.1 times), for the README's drawing
// and for two kinds of long drawing at 20,000, 100,000 and 1,000,000 arrow keys; and the
// time for 1,000,000 arrow keys (goal: at most 3 s). Usage: time_lapse_bench PATH/TO/korvestan
// Without gifsicle on PATH the sizes are printed alone.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* header = "KORVESTAN drawing 1\n";
constexpr double size_goal = 1.1;
constexpr double time_goal = 3.0;

std::string folder = "/tmp/korvestan-time-lapse-bench-XXXXXX";
std::vector<std::string> made;

bool run(const std::vector<std::string>& command)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> arguments;
        arguments.reserve(command.size() + 1);
        for (const std::string& a : command) arguments.push_back(const_cast<char*>(a.c_str()));
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double time_lapse(const std::string& program, const std::string& drawing, const std::string& gif)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run({program, "--time-lapse", drawing, gif})) {
        std::fprintf(stderr, "the time-lapse of %s failed\n", drawing.c_str());
        std::exit(1);
    }
    made.push_back(gif);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Gives -1 when the file cannot be examined.
long file_size(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

std::string write_drawing(const std::string& name, const std::string& codes)
{
    std::string path = folder + "/" + name + ".korvestan";
    std::ofstream(path, std::ios::binary) << header << codes;
    made.push_back(path);
    return path;
}

std::string arrow(char side) { return std::string{'\0', side}; }

// Round and round a square of 100 pixels a side: after the first round every frame
// draws over its own lines.
std::string square(std::size_t keys)
{
    const char sides[] = {'M', 'P', 'K', 'H'};
    std::string codes;
    codes.reserve(2 * keys);
    for (std::size_t key = 0; key < keys; ++key) codes += arrow(sides[(key / 100) % 4]);
    return codes;
}

// Straight strokes of 1 to 300 pixels in random directions and colours, kept on the
// screen: a long one covers the screen in many colours, so that a frame's area holds
// much that it leaves as it was.
std::string strokes(std::size_t keys)
{
    std::uint64_t state = 1;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 33;
    };
    const std::string colours = "0123456789*";
    int x = 320, y = 240;
    std::string codes;
    std::size_t count = 0;
    while (count < keys) {
        codes += colours[next() % colours.size()];
        ++count;
        const auto side = next() % 4;
        for (auto length = 1 + next() % 300; length > 0 && count < keys; --length) {
            if (side == 0 && x < 639) codes += arrow('M'), ++x, ++count;
            if (side == 1 && y < 479) codes += arrow('P'), ++y, ++count;
            if (side == 2 && x > 0) codes += arrow('K'), --x, ++count;
            if (side == 3 && y > 0) codes += arrow('H'), --y, ++count;
        }
    }
    return codes;
}

bool have_gifsicle() { return run({"sh", "-c", "command -v gifsicle >/dev/null"}); }

// The GIF's size, and against gifsicle's smallest of it where there is gifsicle.
void print_size(const std::string& what, const std::string& gif, bool gifsicle)
{
    const long ours = file_size(gif);
    if (!gifsicle) {
        std::printf("%-40s %9ld bytes\n", what.c_str(), ours);
        return;
    }
    const std::string smallest = gif + ".O3.gif";
    if (!run({"gifsicle", "-O3", gif, "-o", smallest})) {
        std::fprintf(stderr, "gifsicle failed on %s\n", gif.c_str());
        std::exit(1);
    }
    made.push_back(smallest);
    const long theirs = file_size(smallest);
    const double ratio = static_cast<double>(ours) / static_cast<double>(theirs);
    std::printf("%-40s %9ld bytes, gifsicle -O3 %9ld: %.3f times (goal: at most %.1f)%s\n", what.c_str(), ours, theirs,
                ratio, size_goal, ratio <= size_goal ? "" : "  OVER");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/korvestan\n", argv[0]);
        return 2;
    }
    char* absolute = ::realpath(argv[1], nullptr);
    if (!absolute || !::mkdtemp(folder.data())) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string program = absolute;
    std::free(absolute);
    const bool gifsicle = have_gifsicle();
    if (!gifsicle) std::printf("gifsicle is not installed: sizes alone\n");

    std::string readme_codes;
    {
        std::ifstream keys(KORVESTAN_SOURCE_DIR "/docs/drawing.keys", std::ios::binary);
        std::stringstream codes;
        codes << keys.rdbuf();
        readme_codes = codes.str();
    }
    const std::string readme_gif = folder + "/readme.gif";
    time_lapse(program, write_drawing("readme", readme_codes), readme_gif);
    print_size("the README's drawing (" + std::to_string(readme_codes.size()) + " keys)", readme_gif, gifsicle);
    std::printf("%-40s %9ld bytes (goal: at most 100 KB)\n", "", file_size(readme_gif));

    struct Kind {
        const char* name;
        std::string (*make)(std::size_t keys);
    };
    for (const Kind kind : {Kind{"square", square}, Kind{"strokes", strokes}}) {
        for (const std::size_t keys : {20'000u, 100'000u, 1'000'000u}) {
            const std::string name = std::string(kind.name) + "-" + std::to_string(keys);
            const std::string drawing = write_drawing(name, kind.make(keys));
            const std::string gif = folder + "/" + name + ".gif";
            double best = time_lapse(program, drawing, gif);
            print_size(std::string(kind.name) + ", " + std::to_string(keys) + " arrow keys", gif, gifsicle);
            if (keys != 1'000'000u) continue;
            for (int i = 0; i < 2; ++i) best = std::min(best, time_lapse(program, drawing, gif));
            std::printf("%-40s %9.3f s (goal: at most %.0f s)%s\n", "  its time", best, time_goal,
                        best <= time_goal ? "" : "  OVER");
        }
    }
    for (const std::string& path : made) ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    return 0;
}
