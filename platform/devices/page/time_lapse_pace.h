#pragma once

#include <cstddef>

namespace korvestan {

// The pace of the page's time-lapse of a drawing being made: the start screen, then
// the drawing's codes in frames of an even number of codes each, shown for an even
// time each, so that a long drawing and a short one both take about 5 to 15 seconds
// in all (a second more for each thousand codes); the finished picture is held two
// seconds or a little more at the end.
struct TimeLapsePace {
    std::size_t codes_per_frame = 1;  // every frame but perhaps the last gives the program this many
    std::size_t frames = 0;           // frames of the drawing being made, after the start screen
    int frame_delay = 0;              // centiseconds each frame, the start screen's too, is shown
    int final_hold = 0;               // centiseconds the finished picture is shown beyond its frame
};

TimeLapsePace plan_time_lapse(std::size_t codes);

}  // namespace korvestan
