#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/screen.h"

namespace korvestan {

// The pixel rule of every line: step along the longer axis from `from` to `to`,
// both ends included; at step i of n the shorter axis has moved
// floor((2 * short * i + n) / (2 * n)) pixels, that is rounded half up.
// Drawing sets exactly the pixels of that unclipped line which lie on the screen,
// at a cost bounded by the visible part, for any pair of 16-bit end points.
void draw_line(Screen& screen, IntPoint from, IntPoint to, std::uint8_t colour);

}  // namespace korvestan
