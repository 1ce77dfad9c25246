// Runs the whole drawing program in memory on a stream of keys and holds each key's
// effect to a small model of its own: the pen moves one step with wrapping 16-bit
// arithmetic, a digit or "*" picks a colour, and after every key the pen is where the
// model says and the pixel under it, when it is on the screen, has the model's colour.
//
// The input: four bytes that shift the pen's start from the centre (little-endian
// 16-bit x, then y; zeros keep the program's own start), so that wrapping and lines far
// off the screen are reached by short inputs; then the key codes. Esc is left out of the
// stream, since it ends the process.
//
// The keys reach the program as they do in use: through the offscreen device, which
// reads them from standard input, here a pipe that this target fills.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "graphics.h"
#include "korvestan.h"
#include "os/termination.h"
#include "library/session.h"

namespace {

constexpr std::uint8_t escape_code = 27;
constexpr int start_colour = 15;  // the legend's last row leaves white
// Well below a pipe's capacity, so that a write never waits for the reader.
constexpr std::size_t keys_per_write = 4096;

int key_writer = -1;

struct PenModel {
    std::int16_t x;
    std::int16_t y;
    int colour;

    void apply(std::uint8_t key)
    {
        switch (key) {
        case 'H': y = static_cast<std::int16_t>(y - 1); break;
        case 'P': y = static_cast<std::int16_t>(y + 1); break;
        case 'K': x = static_cast<std::int16_t>(x - 1); break;
        case 'M': x = static_cast<std::int16_t>(x + 1); break;
        case '0': colour = 15; break;
        case '8': colour = 14; break;
        case '*': colour = 0; break;
        default:
            if (key >= '1' && key <= '9') colour = key - '0';
            break;
        }
    }
};

[[noreturn]] void fail(const char* what, const PenModel& model)
{
    std::fprintf(stderr, "program_keys_fuzz: %s (model pen %d,%d colour %d; program pen %d,%d)\n", what,
                 model.x, model.y, model.colour, Xpos, Ypos);
    std::abort();
}

void check(const PenModel& model)
{
    if (Xpos != model.x || Ypos != model.y) fail("the pen is not where the model has it", model);
    const korvestan::GraphicsSession* session = korvestan::graphics_session();
    if (!session) fail("the graphics screen closed", model);
    if (session->position.x != model.x || session->position.y != model.y)
        fail("the drawing position is not at the pen", model);
    if (korvestan::Screen::on_screen(model.x, model.y) && session->screen.pixel(model.x, model.y) != model.colour)
        fail("the pixel under the pen does not have the model's colour", model);
}

// A termination signal (Ctrl+C on a long run) ends the program, as it must, through
// exit; libFuzzer would report that as the input's fault. It is the user's stop.
void end_quietly_after_a_signal()
{
    if (korvestan::termination_signal() != 0) std::_Exit(0);
}

std::int16_t read_shift(const std::uint8_t* bytes)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (::access("EGAVGA.BGI", R_OK) != 0 || ::access("TRIP.CHR", R_OK) != 0) {
        std::fprintf(stderr, "program_keys_fuzz: start me in the folder that holds EGAVGA.BGI and TRIP.CHR "
                             "(the build folder)\n");
        std::exit(2);
    }
    ::setenv("KORVESTAN_VIDEO", "offscreen", 1);
    ::unsetenv("KORVESTAN_SNAPSHOT");
    ::unsetenv("KORVESTAN_RECORD");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0 || ::dup2(ends[0], STDIN_FILENO) < 0) {
        std::perror("program_keys_fuzz: pipe");
        std::exit(2);
    }
    ::close(ends[0]);
    key_writer = ends[1];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Registered after libFuzzer's own exit handler, so that it runs before it.
    static const bool registered = std::atexit(end_quietly_after_a_signal) == 0;
    (void)registered;
    if (size < 4) return -1;
    MainWindow();
    UserInst();
    Xpos = static_cast<std::int16_t>(Xpos + read_shift(data));
    Ypos = static_cast<std::int16_t>(Ypos + read_shift(data + 2));
    PenModel model{Xpos, Ypos, start_colour};

    std::uint8_t batch[keys_per_write];
    const std::uint8_t* next = data + 4;
    const std::uint8_t* const end = data + size;
    while (next != end) {
        std::size_t count = 0;
        for (; next != end && count < keys_per_write; ++next)
            if (*next != escape_code) batch[count++] = *next;
        if (count == 0) break;
        if (::write(key_writer, batch, count) != static_cast<ssize_t>(count)) {
            std::perror("program_keys_fuzz: write");
            std::abort();
        }
        // One pass of the key loop takes exactly one key, so the pipe is empty again after.
        for (std::size_t i = 0; i < count; ++i) {
            Pause();
            model.apply(batch[i]);
            check(model);
        }
    }
    closegraph();
    return 0;
}
