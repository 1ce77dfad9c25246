// korvestan --time-lapse, end to end: the GIF decoded with giflib against the
// offscreen pictures of the same keys.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/drawing_format.h"
#include "core/time_lapse_plan.h"
#include "decoded_gif.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

std::string write_drawing(const std::string& folder, const std::string& name, const std::string& keys)
{
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << drawing_header << keys;
    return path;
}

ProgramRun make_time_lapse(const std::string& drawing, const std::string& gif)
{
    ProgramSetup setup;
    setup.arguments = {"--time-lapse", drawing, gif};
    // Whatever the display setting says, no screen is opened.
    setup.environment = {{"KORVESTAN_VIDEO", "window"}};
    setup.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    return run_program("", setup);
}

std::string square_keys(std::size_t count)
{
    std::string keys;
    while (keys.size() < count) keys += std::string(50, 'M') + std::string(50, 'P') + std::string(50, 'K') + std::string(50, 'H');
    return keys;
}

std::string readme_keys() { return read_whole_file(std::string(KORVESTAN_SOURCE_DIR) + "/docs/drawing.keys"); }

TEST(TimeLapse, TheLastFrameIsTheDrawingAndTheGifLoopsInTheScreensColours)
{
    const std::string folder = make_scratch_folder("time-lapse-last");
    const struct {
        const char* name;
        std::string keys;
    } cases[] = {
        {"the README's drawing", readme_keys()},
        {"a few keys", "4MMMMM9PPPP"},
        {"a header alone", ""},
        // Two sessions: the Esc that ended the first is not the end of the drawing.
        {"two sessions", std::string("2MMMM\x1b") + "PPPP"},
        {"keys that leave the screen", "1" + std::string(400, 'K')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string drawing = write_drawing(folder, "x.korvestan", c.keys);
        const std::string gif = folder + "/x.gif";
        const ProgramRun run = make_time_lapse(drawing, gif);
        ASSERT_EQ(run.exit_status, 0) << run.standard_error;
        EXPECT_EQ(run.standard_error, "");
        EXPECT_EQ(run.standard_output, "");

        std::string replayed = c.keys;
        if (const std::size_t esc = replayed.find('\x1b'); esc != std::string::npos) replayed.erase(esc, 1);
        const std::string keys_file = folder + "/keys";
        std::ofstream(keys_file, std::ios::binary) << replayed;
        const std::optional<RgbImage> expected = offscreen_picture_from(keys_file, folder + "/expected.png");
        ASSERT_TRUE(expected);

        const std::optional<DecodedGif> decoded = decode_gif(gif);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 640);
        EXPECT_EQ(decoded->height, 480);
        EXPECT_EQ(decoded->palette, std::vector<Rgb>(ega_default_palette.begin(), ega_default_palette.end()));
        EXPECT_TRUE(decoded->loops_forever);
        EXPECT_TRUE(images_match(decoded->last_picture, *expected, std::string("time-lapse-") + c.name));
        ASSERT_FALSE(decoded->frames.empty());
        const GifFrame& first = decoded->frames.front();
        EXPECT_EQ((std::vector{first.left, first.top, first.width, first.height}), (std::vector{0, 0, 640, 480}));
        EXPECT_EQ(first.transparent, NO_TRANSPARENT_COLOR);
        for (const GifFrame& frame : decoded->frames) {
            EXPECT_EQ(frame.disposal, DISPOSE_DO_NOT);
            // A table of its own only for a transparent number beyond the 16 colours.
            if (!frame.own_palette.empty()) {
                EXPECT_EQ(frame.transparent, 16);
                EXPECT_EQ(frame.own_palette.size(), 32u);
                EXPECT_TRUE(std::equal(decoded->palette.begin(), decoded->palette.end(), frame.own_palette.begin()));
            }
            EXPECT_GE(frame.delay, 4);
        }
        // The finished picture stays a while before the loop begins again.
        EXPECT_GE(decoded->frames.back().delay, 200);
        EXPECT_GE(decoded->total_delay, 500);
        EXPECT_LE(decoded->total_delay, 1500);
    }
}

// As each frame leaves it, the picture is the screen after that frame's keys: the keys
// that pixels already shown stay under (transparent or not), and keys that changed nothing
// (black over black, a colour drawn over itself) only make the frame before last longer.
TEST(TimeLapse, EveryFrameShowsTheScreenAfterItsKeys)
{
    const std::string folder = make_scratch_folder("time-lapse-every-frame");
    // Fewer codes than frames can be: a code a frame.
    const std::string keys = "4" + std::string(10, 'M') + "2" + std::string(8, 'P') + "0" + std::string(10, 'K') + "*" +
                             std::string(8, 'H') + "8" + std::string(10, 'M') + "88" + "7" + std::string(30, 'P');
    const TimeLapsePace pace = time_lapse_pace(keys.size());
    ASSERT_EQ(pace.codes_per_frame, 1u);
    const std::string gif = folder + "/x.gif";
    const ProgramRun run = make_time_lapse(write_drawing(folder, "x.korvestan", keys), gif);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;

    int elapsed = 0;
    int frames = 0, transparent_frames = 0;
    const auto compare = [&](const GifFrame& frame, const RgbImage& picture) {
        // A frame starts once the keys before it are shown, each after the frame before.
        const std::size_t shown = frames == 0 ? 0 : static_cast<std::size_t>((elapsed - time_lapse_start_delay) / pace.frame_delay + 1);
        SCOPED_TRACE("frame " + std::to_string(frames) + " after " + std::to_string(shown) + " keys");
        const std::string keys_file = folder + "/keys";
        std::ofstream(keys_file, std::ios::binary) << keys.substr(0, shown);
        const std::optional<RgbImage> expected = offscreen_picture_from(keys_file, folder + "/expected.png");
        ASSERT_TRUE(expected);
        EXPECT_TRUE(images_match(picture, *expected, "time-lapse-frame-" + std::to_string(frames)));
        if (frame.transparent != NO_TRANSPARENT_COLOR) ++transparent_frames;
        elapsed += frame.delay;
        ++frames;
    };
    const std::optional<DecodedGif> decoded = decode_gif(gif, compare);
    ASSERT_TRUE(decoded);
    // A frame a key, and the start screen, but for the keys that changed nothing: seven of
    // the eight in black go over black (the last meets the red line), and 8 twice after 8.
    EXPECT_EQ(decoded->frames.size(), keys.size() + 1 - 7 - 2);
    EXPECT_GT(transparent_frames, 0);
}

TEST(TimeLapse, EachFrameAfterTheFirstIsOnlyWhereThePenWent)
{
    // The pen goes right along row 239 from the middle, a pixel a key.
    const std::string folder = make_scratch_folder("time-lapse-crops");
    const std::string gif = folder + "/line.gif";
    const ProgramRun run = make_time_lapse(write_drawing(folder, "line.korvestan", std::string(300, 'M')), gif);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const std::optional<DecodedGif> decoded = decode_gif(gif);
    ASSERT_TRUE(decoded);
    ASSERT_GT(decoded->frames.size(), 100u);
    // The first key's line comes from where the start screen's last text left the
    // drawing position, up at the top; the frame ends where the pen is after two keys.
    const GifFrame& first_keys = decoded->frames[1];
    EXPECT_EQ(first_keys.top + first_keys.height, 240);
    int reached = first_keys.left + first_keys.width - 1;
    EXPECT_EQ(reached, 321);
    for (std::size_t n = 2; n < decoded->frames.size(); ++n) {
        SCOPED_TRACE(n);
        const GifFrame& frame = decoded->frames[n];
        EXPECT_EQ(frame.top, 239);
        EXPECT_EQ(frame.height, 1);
        // From where the last frame ended to where the pen is now, a few keys on.
        EXPECT_EQ(frame.left, reached);
        EXPECT_LE(frame.width, 3);
        reached = frame.left + frame.width - 1;
    }
    EXPECT_EQ(reached, 619);
}

TEST(TimeLapse, ALongDrawingPlaysInTheSameTimeAsAShortOne)
{
    const std::string folder = make_scratch_folder("time-lapse-long");
    // Round and round a square, 200,000 codes.
    const std::string gif = folder + "/long.gif";
    const ProgramRun run = make_time_lapse(write_drawing(folder, "long.korvestan", square_keys(200'000)), gif);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    // Not a terminal: no progress line.
    EXPECT_EQ(run.standard_error, "");
    const std::optional<DecodedGif> decoded = decode_gif(gif);
    ASSERT_TRUE(decoded);
    EXPECT_LE(decoded->frames.size(), 230u);
    EXPECT_GE(decoded->total_delay, 500);
    EXPECT_LE(decoded->total_delay, 1500);
}

// A terminal for the program's standard error, read here as it writes.
class ErrorTerminal {
public:
    ErrorTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        name_ = ::ptsname(master_);
        // Held open here too, so that what the program wrote stays readable after it ends.
        held_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~ErrorTerminal()
    {
        if (held_ >= 0) ::close(held_);
        if (master_ >= 0) ::close(master_);
    }
    ErrorTerminal(const ErrorTerminal&) = delete;
    ErrorTerminal& operator=(const ErrorTerminal&) = delete;

    bool ready() const { return held_ >= 0; }
    const std::string& name() const { return name_; }
    const std::string& shown() const { return shown_; }

    // Takes what has come, waiting up to `timeout_ms` for the first of it.
    void read(int timeout_ms)
    {
        pollfd ready{master_, POLLIN, 0};
        char block[4096];
        while (::poll(&ready, 1, timeout_ms) > 0) {
            const ssize_t n = ::read(master_, block, sizeof block);
            if (n <= 0) break;
            shown_.append(block, static_cast<std::size_t>(n));
            timeout_ms = 0;
        }
    }

private:
    int master_ = -1;
    int held_ = -1;
    std::string name_;
    std::string shown_;
};

ChildSetup time_lapse_on(const ErrorTerminal& terminal, const std::string& drawing, const std::string& gif)
{
    ChildSetup setup;
    setup.command = {built_program_path(), "--time-lapse", drawing, gif};
    setup.working_folder = build_folder();
    setup.error_file = terminal.name();
    return setup;
}

// Standard error on a terminal: one line that counts up, then is cleared.
TEST(TimeLapse, ALongDrawingShowsHowFarItHasComeWhereStandardErrorIsATerminal)
{
    ErrorTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    const std::string folder = make_scratch_folder("time-lapse-progress");
    const std::string drawing = write_drawing(folder, "long.korvestan", square_keys(200'000));
    std::optional<int> status;
    {
        ChildProcess program(time_lapse_on(terminal, drawing, folder + "/long.gif"));
        // Read while it runs, so that a full terminal never holds it up.
        while (!(status = program.wait(std::chrono::milliseconds(0)))) terminal.read(50);
    }
    terminal.read(0);
    const std::string& shown = terminal.shown();
    EXPECT_EQ(status, 0) << shown;
    EXPECT_EQ(shown.rfind("\rkorvestan: making the time-lapse:", 0), 0u) << shown;
    EXPECT_NE(shown.find("making the time-lapse:  50%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("making the time-lapse: 100%"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line only";
    // Ends with the line blanked and the cursor back at its start.
    EXPECT_TRUE(shown.ends_with("\r" + std::string(40, ' ') + "\r")) << shown;
}

// Ended by a signal halfway, the time-lapse is not written: the old file stays.
TEST(TimeLapse, ASignalEndsItAndWritesNothing)
{
    ErrorTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    const std::string folder = make_scratch_folder("time-lapse-signal");
    // A million arrow keys, which take long enough to be stopped on the way.
    std::string keys;
    for (int i = 0; i < 1'000'000; ++i) keys += std::string{'\0', "MPKH"[(i / 100) % 4]};
    const std::string drawing = write_drawing(folder, "long.korvestan", keys);
    const std::string gif = folder + "/long.gif";
    std::ofstream(gif, std::ios::binary) << "the old time-lapse";
    std::optional<int> status;
    {
        ChildProcess program(time_lapse_on(terminal, drawing, gif));
        // Once it has begun to show progress, it is on its way.
        while (terminal.shown().find('%') == std::string::npos && !program.wait(std::chrono::milliseconds(0)))
            terminal.read(50);
        program.kill(SIGTERM);
        status = program.wait(std::chrono::seconds(60));
    }
    terminal.read(0);
    const std::string& shown = terminal.shown();
    EXPECT_EQ(status, 1) << shown;
    EXPECT_NE(shown.find("korvestan: ended by signal 15"), std::string::npos) << shown;
    EXPECT_NE(shown.find("long.gif was not written: the time-lapse was not finished"), std::string::npos) << shown;
    // The progress line was cleared before anything else was said.
    EXPECT_NE(shown.find(std::string(40, ' ') + "\rkorvestan: ended by signal"), std::string::npos) << shown;
    EXPECT_EQ(read_whole_file(gif), "the old time-lapse");
}

}  // namespace
