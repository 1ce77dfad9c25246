#include "core/time_lapse_plan.h"

#include <algorithm>
#include <utility>

namespace korvestan {

namespace {

// The most frames the drawing gets: its longest time at the shortest delay.
constexpr std::size_t most_frames = time_lapse_longest_drawing / time_lapse_shortest_delay;

IntRect on_screen(const IntRect& area)
{
    const IntRect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, Screen::width),
                          std::min(area.bottom, Screen::height)};
    return clipped.is_empty() ? IntRect{} : clipped;
}

// Whether some pixel of `area` on `screen` is unlike what the frames so far show there.
bool differs(const Screen& screen, const std::vector<std::uint8_t>& shown, const IntRect& area)
{
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* before = shown.data() + static_cast<std::size_t>(y) * Screen::width;
        if (!std::equal(before + area.left, before + area.right, screen.row(y) + area.left)) return true;
    }
    return false;
}

}  // namespace

TimeLapsePace time_lapse_pace(std::size_t code_count)
{
    TimeLapsePace pace;
    if (code_count == 0) return pace;
    const std::size_t frames = std::min(code_count, most_frames);
    // Rounded up, so the frame count stays within the limit of 900 / 4 = 225. For 1000 codes this
    // gives 5 a frame and 200 frames, each staying 900 / 200 = 4; for 10 codes, 1 a frame and 10
    // frames, each staying 300 / 10 = 30.
    pace.codes_per_frame = (code_count + frames - 1) / frames;
    pace.frame_count = (code_count + pace.codes_per_frame - 1) / pace.codes_per_frame;
    // A short drawing plays more slowly, so that its few keys can be followed.
    const int drawing = code_count >= most_frames
                            ? time_lapse_longest_drawing
                            : std::clamp(static_cast<int>(code_count) * time_lapse_shortest_delay,
                                         time_lapse_shortest_drawing, time_lapse_longest_drawing);
    pace.frame_delay = std::max(time_lapse_shortest_delay, drawing / static_cast<int>(pace.frame_count));
    return pace;
}

TimeLapse::TimeLapse(std::vector<std::uint8_t> codes) : TimeLapse(codes.size()) { codes_ = std::move(codes); }

TimeLapse::TimeLapse(std::size_t code_count)
    : count_(code_count),
      pace_(time_lapse_pace(code_count)),
      shown_(static_cast<std::size_t>(Screen::width) * Screen::height)
{
}

void TimeLapse::shown(const Screen& screen, const IntRect& changed)
{
    if (finished_) return;
    unshown_ = unshown_.united(on_screen(changed));
    if (!started_) {
        started_ = true;
        begin_frame(screen, {0, 0, Screen::width, Screen::height}, time_lapse_start_delay);
    } else {
        // A frame can need more codes than one wait gives: it ends with its last code.
        if (left_in_frame_ > 0 || !codes_since_frame_) return;
        const bool last = all_given();
        const int delay = pace_.frame_delay + (last ? time_lapse_end_hold : 0);
        // Where nothing changed, the frame before stays that much longer; so it does where
        // pixels were drawn again in the colour they had (the pen going over its own line).
        if (!differs(screen, shown_, unshown_))
            frame_.delay += delay;
        else
            begin_frame(screen, unshown_, delay);
    }
    unshown_ = {};
    codes_since_frame_ = false;
    if (all_given()) {
        if (count_ == 0) frame_.delay += time_lapse_end_hold;
        ready_.push_back(std::move(frame_));
        finished_ = true;
    }
}

std::span<const std::uint8_t> TimeLapse::codes_to_give(std::size_t room)
{
    const std::size_t from = given_;
    return {codes_.data() + from, count_to_give(room)};
}

std::size_t TimeLapse::count_to_give(std::size_t room)
{
    if (left_in_frame_ == 0) left_in_frame_ = std::min(pace_.codes_per_frame, count_ - given_);
    const std::size_t count = std::min(room, left_in_frame_);
    given_ += count;
    left_in_frame_ -= count;
    if (count > 0) codes_since_frame_ = true;
    return count;
}

std::vector<TimeLapseFrame> TimeLapse::take_frames() { return std::exchange(ready_, {}); }

void TimeLapse::begin_frame(const Screen& screen, const IntRect& area, int delay)
{
    if (started_frame_) ready_.push_back(std::move(frame_));
    started_frame_ = true;
    frame_ = TimeLapseFrame{area, {}, delay};
    frame_.pixels.reserve(static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()));
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* row = screen.row(y);
        frame_.pixels.insert(frame_.pixels.end(), row + area.left, row + area.right);
        std::copy(row + area.left, row + area.right, shown_.data() + static_cast<std::size_t>(y) * Screen::width + area.left);
    }
}

}  // namespace korvestan
