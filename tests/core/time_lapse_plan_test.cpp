#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/time_lapse_plan.h"

using namespace korvestan;

namespace {

int total_delay(const std::vector<TimeLapseFrame>& frames)
{
    return std::accumulate(frames.begin(), frames.end(), 0, [](int sum, const TimeLapseFrame& f) { return sum + f.delay; });
}

// A stand-in for the program: code c sets the pixel (c, c / 2) to the colour after the
// one it has, 0 draws nothing, and 255 draws its pixel again in the colour it has, as
// the pen does going over its own line.
void take_code(Screen& screen, std::uint8_t code)
{
    if (code == 0) return;
    const std::uint8_t now = screen.pixel(code, code / 2);
    screen.set_pixel(code, code / 2, code == 255 ? now : static_cast<std::uint8_t>((now + 1) % 16));
}

struct Played {
    std::vector<TimeLapseFrame> frames;
    Screen last_screen;
    int waits = 0;
};

// Runs the waits as the library does: show, then give codes until the queue of
// `room` is full; Esc once all are given.
Played play(const std::vector<std::uint8_t>& codes, std::size_t room)
{
    Played played;
    Screen& screen = played.last_screen;
    screen.clear(0);
    screen.set_pixel(600, 400, 7);  // something of the start screen's own
    TimeLapse lapse(codes);
    for (;;) {
        lapse.shown(screen, screen.take_changed_area());
        for (TimeLapseFrame& frame : lapse.take_frames()) played.frames.push_back(std::move(frame));
        ++played.waits;
        if (lapse.all_given()) break;
        for (std::uint8_t code : lapse.codes_to_give(room)) take_code(screen, code);
    }
    EXPECT_TRUE(lapse.finished());
    return played;
}

// The frames drawn one over the other, as a viewer shows them.
Screen composed(const std::vector<TimeLapseFrame>& frames)
{
    Screen canvas;
    for (const TimeLapseFrame& frame : frames) {
        EXPECT_EQ(frame.pixels.size(), static_cast<std::size_t>(frame.area.width() * frame.area.height()));
        std::size_t at = 0;
        for (int y = frame.area.top; y < frame.area.bottom; ++y)
            for (int x = frame.area.left; x < frame.area.right; ++x) canvas.set_pixel_unmarked(x, y, frame.pixels[at++]);
    }
    return canvas;
}

bool same_pixels(const Screen& a, const Screen& b)
{
    for (int y = 0; y < Screen::height; ++y)
        if (!std::equal(a.row(y), a.row(y) + Screen::width, b.row(y))) return false;
    return true;
}

TEST(TimeLapsePace, EvenAndWithinBoundsForAnyLength)
{
    for (std::size_t count : {1u, 2u, 7u, 74u, 75u, 224u, 225u, 226u, 4557u, 100'000u, 1'000'000u, 1'000'001u}) {
        SCOPED_TRACE(count);
        const TimeLapsePace pace = time_lapse_pace(count);
        // Every code in a frame, and no frame without codes.
        EXPECT_GE(pace.frame_count * pace.codes_per_frame, count);
        EXPECT_LT((pace.frame_count - 1) * pace.codes_per_frame, count);
        EXPECT_GE(pace.frame_delay, time_lapse_shortest_delay);
        const int total = time_lapse_start_delay + static_cast<int>(pace.frame_count) * pace.frame_delay + time_lapse_end_hold;
        EXPECT_GE(total, 500);
        EXPECT_LE(total, 1400);
    }
    // Long drawings all play for about the same time, whatever their length.
    for (std::size_t count : {4557u, 1'000'000u, 1'000'000'000u}) {
        const TimeLapsePace pace = time_lapse_pace(count);
        EXPECT_EQ(pace.frame_delay, time_lapse_shortest_delay) << count;
        EXPECT_GE(static_cast<int>(pace.frame_count) * pace.frame_delay, 850) << count;
    }
}

TEST(TimeLapseFrames, FramesRebuildTheScreenAndHoldOnlyWhatChanged)
{
    std::vector<std::uint8_t> codes;
    codes.reserve(3000);
    for (int i = 0; i < 3000; ++i) codes.push_back(static_cast<std::uint8_t>(i * 7 % 251));
    // A queue smaller than a frame's codes makes some frames span several waits.
    for (std::size_t room : {std::size_t{4096}, std::size_t{5}}) {
        SCOPED_TRACE(room);
        const Played played = play(codes, room);
        const TimeLapsePace pace = time_lapse_pace(codes.size());
        ASSERT_EQ(played.frames.size(), pace.frame_count + 1);
        EXPECT_EQ(played.frames.front().area, (IntRect{0, 0, Screen::width, Screen::height}));
        EXPECT_TRUE(same_pixels(composed(played.frames), played.last_screen));
        // Each later frame is the bounding box of the pixels its codes set.
        for (std::size_t f = 1; f < played.frames.size(); ++f) {
            IntRect expected;
            for (std::size_t i = (f - 1) * pace.codes_per_frame; i < std::min(codes.size(), f * pace.codes_per_frame); ++i)
                if (codes[i] != 0) expected = expected.united({codes[i], codes[i] / 2, codes[i] + 1, codes[i] / 2 + 1});
            EXPECT_EQ(played.frames[f].area, expected) << "frame " << f;
        }
        EXPECT_EQ(played.frames.back().delay, pace.frame_delay + time_lapse_end_hold);
        EXPECT_EQ(total_delay(played.frames),
                  time_lapse_start_delay + static_cast<int>(pace.frame_count) * pace.frame_delay + time_lapse_end_hold);
    }
}

TEST(TimeLapseFrames, AFrameWithoutChangeLengthensTheOneBefore)
{
    // Ten codes, a frame each: the zeros change nothing, nor does drawing a pixel again
    // in the colour it has.
    const std::vector<std::uint8_t> codes = {10, 0, 0, 20, 255, 30, 0, 255, 0, 0};
    const Played played = play(codes, 4096);
    const TimeLapsePace pace = time_lapse_pace(codes.size());
    ASSERT_EQ(pace.codes_per_frame, 1u);
    ASSERT_EQ(played.frames.size(), 4u);  // the start, then 10, 20 and 30
    EXPECT_EQ(played.frames[1].delay, 3 * pace.frame_delay);
    EXPECT_EQ(played.frames[2].delay, 2 * pace.frame_delay);
    EXPECT_EQ(played.frames[3].delay, 5 * pace.frame_delay + time_lapse_end_hold);
    EXPECT_TRUE(same_pixels(composed(played.frames), played.last_screen));
}

TEST(TimeLapseFrames, NoCodesIsTheStartScreenHeld)
{
    const Played played = play({}, 4096);
    ASSERT_EQ(played.frames.size(), 1u);
    EXPECT_EQ(played.frames[0].delay, time_lapse_start_delay + time_lapse_end_hold);
    EXPECT_EQ(played.waits, 1);
    EXPECT_TRUE(same_pixels(composed(played.frames), played.last_screen));
}

}  // namespace
