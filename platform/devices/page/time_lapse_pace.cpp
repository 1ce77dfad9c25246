#include "devices/page/time_lapse_pace.h"

#include <algorithm>

namespace korvestan {

namespace {

// Browsers show frames shorter than 2 centiseconds far slower; 4 is 25 frames a second.
constexpr int shortest_delay = 4;
constexpr int held_at_end = 200;
constexpr int shortest_total = 500, longest_total = 1500;

}  // namespace

TimeLapsePace plan_time_lapse(std::size_t codes)
{
    // A second more for every thousand codes, between the bounds, the hold included.
    const int total = static_cast<int>(std::clamp<std::size_t>(shortest_total + codes / 10, shortest_total, longest_total));
    const int drawing = total - held_at_end;
    TimeLapsePace pace;
    pace.final_hold = held_at_end;
    if (codes == 0) {
        pace.frame_delay = drawing;
        return pace;
    }
    // The start screen counts as one frame of the drawing time.
    const std::size_t most_frames = static_cast<std::size_t>(drawing / shortest_delay) - 1;
    pace.codes_per_frame = (codes + most_frames - 1) / most_frames;
    pace.frames = (codes + pace.codes_per_frame - 1) / pace.codes_per_frame;
    pace.frame_delay = std::max(shortest_delay, static_cast<int>(static_cast<std::size_t>(drawing) / (pace.frames + 1)));
    // What the even frames leave of the drawing time goes to the end, for the total to hold.
    pace.final_hold = total - static_cast<int>(pace.frames + 1) * pace.frame_delay;
    return pace;
}

}  // namespace korvestan
