// What one key costs inside the library, and what a line far off the screen costs.
//  - KeyPass: one pass as the program makes it: gotoxy(4, 28), the 41-character
//    prompt, one lineto, on the in-memory screen of the offscreen device.
//  - BareCellWrite: the floor for that pass: writing the 41 cells' pixels and nothing else.
//  - Lines: a line from (-32768, y) to (32767, y) against a 640-pixel one.
// After the runs it prints the pass's cost as a multiple of the bare write.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "console.h"
#include "core/line.h"
#include "graphics.h"

using namespace korvestan;

namespace {

constexpr const char* prompt = "Esc aborts, Press any key to continue...\n ";

void open_offscreen_screen()
{
    ::setenv("KORVESTAN_VIDEO", "offscreen", 1);
    ::unsetenv("KORVESTAN_SNAPSHOT");
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, KORVESTAN_DATA_DIR);
    if (graphresult() != 0) {
        std::fprintf(stderr, "cannot open the offscreen screen with the data files in %s\n", KORVESTAN_DATA_DIR);
        std::exit(1);
    }
}

void KeyPass(benchmark::State& state)
{
    open_offscreen_screen();
    int x = 319;
    for (auto _ : state) {
        console::gotoxy(4, 28);
        console::printf(prompt);
        x = x == 320 ? 319 : 320;  // a one-pixel step, as an arrow key makes
        lineto(x, 239);
    }
    closegraph();
}
BENCHMARK(KeyPass);

void BareCellWrite(benchmark::State& state)
{
    static Screen screen;
    std::uint8_t pattern[8];
    for (auto _ : state) {
        // 41 cells of 8 x 16 pixels: 40 on row 28, one on row 29.
        for (int cell = 0; cell < 41; ++cell) {
            const int x = cell < 40 ? (3 + cell) * 8 : 0;
            const int top = cell < 40 ? 27 * 16 : 28 * 16;
            std::memset(pattern, cell & 7, sizeof pattern);
            for (int line = 0; line < 16; ++line) std::memcpy(screen.row_for_writing(top + line) + x, pattern, 8);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BareCellWrite);

void Line(benchmark::State& state)
{
    static Screen screen;
    const int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
    int y = 0;
    for (auto _ : state) {
        draw_line(screen, {from, y}, {to, y}, 15);
        y = (y + 1) % Screen::height;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Line)->Args({0, 639})->Args({-32768, 32767})->ArgNames({"from", "to"});

// Keeps each run's time a pass so the ratio can be printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pass = reporter.nanoseconds["KeyPass"], bare = reporter.nanoseconds["BareCellWrite"];
    if (pass > 0 && bare > 0)
        std::printf("key pass: %.0f passes a second; %.2f times the bare write of its 41 cells\n", 1e9 / pass,
                    pass / bare);
    const double short_line = reporter.nanoseconds["Line/from:0/to:639"];
    const double long_line = reporter.nanoseconds["Line/from:-32768/to:32767"];
    if (short_line > 0 && long_line > 0)
        std::printf("line from -32768 to 32767: %.2f times a 640-pixel line\n", long_line / short_line);
    benchmark::Shutdown();
}
