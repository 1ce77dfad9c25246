// korvestan --time-lapse end to end: the time for a drawing of 1,000,000 arrow keys
// (2,000,000 codes) and the size of the README's drawing's GIF, against their goals
// (3 s and 100 KB). Usage: time_lapse_bench PATH/TO/korvestan
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* header = "KORVESTAN drawing 1\n";

// mkdtemp replaces the six X's in place, so this must be writable, and paths may be built from it
// only after that call in main.
std::string folder = "/tmp/korvestan-time-lapse-bench-XXXXXX";

// Returns the wall time of one whole child process, from before the fork until it has been reaped,
// so program start and file reading and writing count too. A failed exec exits with 127 and, like
// a signal or any other nonzero status, ends the benchmark instead of giving a time.
double time_lapse(const std::string& program, const std::string& drawing, const std::string& gif)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "--time-lapse", drawing.c_str(), gif.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the time-lapse of %s failed\n", drawing.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

// Gives -1 when the file cannot be examined.
long file_size(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/korvestan\n", argv[0]);
        return 2;
    }
    char* absolute = ::realpath(argv[1], nullptr);
    // The folder is made only once the program's path has resolved, so a wrong argument leaves
    // nothing behind in /tmp.
    if (!absolute || !::mkdtemp(folder.data())) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string program = absolute;
    std::free(absolute);

    // Round and round a square of 100 pixels a side, with the arrow keys.
    const std::string long_drawing = folder + "/long.korvestan";
    {
        const char sides[] = {77, 80, 75, 72};
        std::string codes;
        codes.reserve(2'000'000);
        for (std::size_t key = 0; key < 1'000'000; ++key) {
            // Each arrow key is two codes, a zero and then its direction. Appended as a char,
            // since the literal "\0" would add nothing.
            codes += '\0';
            // Keys 0 to 99 go right (77), 100 to 199 down (80), then left and up; key 400 starts
            // the square again.
            codes += sides[(key / 100) % 4];
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the child opens it.
        std::ofstream(long_drawing, std::ios::binary) << header << codes;
    }
    const std::string readme_drawing = folder + "/readme.korvestan";
    {
        std::ifstream keys(KORVESTAN_SOURCE_DIR "/docs/drawing.keys", std::ios::binary);
        std::stringstream codes;
        codes << keys.rdbuf();
        std::ofstream(readme_drawing, std::ios::binary) << header << codes.str();
    }

    // The fastest of three runs counts, as other load on the machine mostly adds time.
    double best = time_lapse(program, long_drawing, folder + "/long.gif");
    for (int i = 0; i < 2; ++i) {
        const double again = time_lapse(program, long_drawing, folder + "/long.gif");
        if (again < best) best = again;
    }
    time_lapse(program, readme_drawing, folder + "/readme.gif");
    const long readme_size = file_size(folder + "/readme.gif");
    std::printf("time-lapse of 1,000,000 arrow keys: %.3f s (goal: at most 3 s), GIF of %ld bytes\n", best,
                file_size(folder + "/long.gif"));
    std::printf("time-lapse of the README's drawing: %ld bytes (goal: at most 100 KB)\n", readme_size);
    // rmdir removes only an empty folder, so every file made in it has to be listed here.
    for (const char* name : {"long.korvestan", "long.gif", "readme.korvestan", "readme.gif"})
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
    return 0;
}
