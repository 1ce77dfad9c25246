#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry.h"
#include "core/screen.h"

namespace korvestan {

// How a drawing's codes become the frames of its time-lapse: which codes each frame
// covers, what each frame holds and how long it stays. Pure, so that every place that
// makes a time-lapse (the native device, the page) makes the same frames.

// Delays are in hundredths of a second, the unit of an animated GIF.
inline constexpr int time_lapse_start_delay = 150;  // the start screen, before the first key
inline constexpr int time_lapse_end_hold = 350;     // the finished picture, beyond its own frame's time
// Viewers show a shorter delay as a long one, so no frame is shorter than this (25 a second).
inline constexpr int time_lapse_shortest_delay = 4;
// The drawing itself plays between these, longer for a longer drawing, then no longer.
inline constexpr int time_lapse_shortest_drawing = 300;
inline constexpr int time_lapse_longest_drawing = 900;

struct TimeLapsePace {
    std::size_t codes_per_frame = 0;
    std::size_t frame_count = 0;  // frames of the drawing, after the start screen
    int frame_delay = 0;          // each of them
};

// An even pace: every frame covers as many codes and stays as long, whatever the
// drawing's length. The drawing plays in 3 to 9 seconds (7 to 9 once it has the most
// frames, their delay being whole hundredths), so with the start screen before and the
// finished picture held after, the whole lasts 5 (no keys) to 14 seconds.
TimeLapsePace time_lapse_pace(std::size_t code_count);

// One frame: the pixels of the area that changed since the frame before (the whole
// screen for the first), drawn over it; nothing is undone. A frame holds every pixel of
// its area, also those that stayed as they were: how to code them is the encoder's choice.
struct TimeLapseFrame {
    IntRect area;
    std::vector<std::uint8_t> pixels;  // the area's colour numbers, row after row
    int delay = 0;
};

// Follows the program over a drawing's codes. At each wait for keys the caller first
// tells what the screen shows (shown), then gives the program the codes that
// codes_to_give hands out, or Esc once all are given. Frames come out in order, each
// once its delay is known.
class TimeLapse {
public:
    // Over `codes`, which it holds and hands out (codes_to_give).
    explicit TimeLapse(std::vector<std::uint8_t> codes);
    // Over `code_count` codes that the caller holds: count_to_give says how many of
    // them to give at each wait.
    explicit TimeLapse(std::size_t code_count);

    const TimeLapsePace& pace() const { return pace_; }

    // The screen at a wait, and the area that changed since the wait before.
    void shown(const Screen& screen, const IntRect& changed);
    // True at a wait once every code has been given (and, since shown comes first,
    // shown): the program is then given Esc.
    bool all_given() const { return given_ == count_; }
    // The codes for this wait, at most `room` (more than none) while some are left.
    std::span<const std::uint8_t> codes_to_give(std::size_t room);
    // How many of the next codes this wait gives, likewise, where the caller holds them.
    std::size_t count_to_give(std::size_t room);

    // The frames completed since the last call, oldest first.
    std::vector<TimeLapseFrame> take_frames();
    // The finished picture has been shown: its frame is among those taken or to take.
    bool finished() const { return finished_; }

    std::size_t codes_given() const { return given_; }
    std::size_t code_count() const { return count_; }

private:
    void begin_frame(const Screen& screen, const IntRect& area, int delay);

    std::vector<std::uint8_t> codes_;  // empty where the caller holds them
    std::size_t count_;
    TimeLapsePace pace_;
    std::vector<std::uint8_t> shown_;  // the screen as the frames so far show it
    std::size_t given_ = 0;
    std::size_t left_in_frame_ = 0;
    IntRect unshown_{};  // changed since the last frame, over the waits inside one frame
    bool codes_since_frame_ = false;
    bool started_ = false;
    bool finished_ = false;
    bool started_frame_ = false;  // `frame_` is made; its delay may still grow
    TimeLapseFrame frame_;
    std::vector<TimeLapseFrame> ready_;
};

}  // namespace korvestan
