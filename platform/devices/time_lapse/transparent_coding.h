#pragma once

#include <cstdint>
#include <vector>

#include "core/time_lapse_plan.h"

namespace korvestan {

// A frame coded over the picture a viewer already shows: every pixel that stays as it
// was becomes one transparent colour number, so that long runs of it compress to little.
// The number is one of the 16 colours that no changed pixel uses, or 16 (beyond the
// palette, which then needs a table of 32) when the changed pixels use all of them.
struct TransparentCoding {
    std::vector<std::uint8_t> pixels;  // the frame's area, row after row
    std::uint8_t transparent = 0;
    bool beyond_palette() const { return transparent >= 16; }
};

// `shown` is the whole screen as the frames before left it, a colour number a pixel.
TransparentCoding transparent_coding(const std::vector<std::uint8_t>& shown, const TimeLapseFrame& frame);

}  // namespace korvestan
