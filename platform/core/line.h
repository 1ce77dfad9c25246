#pragma once

#include <cstdint>

#include "geometry.h"
#include "screen.h"

namespace korvestan {

// The pixel rule of every line: step along the longer axis from `from` to `to`,
// both ends included; at step i of n the shorter axis has moved
// floor((2 * short * i + n) / (2 * n)) pixels, that is rounded half up.
// Drawing sets exactly the pixels of that unclipped line which lie on the screen,
// at a cost bounded by the visible part, for any pair of 16-bit end points.
void draw_line(Screen& screen, IntPoint from, IntPoint to, std::uint8_t colour);

// The same rule without clipping, point by point; for checking draw_line.
template <typename Visit>
void for_each_line_point(IntPoint from, IntPoint to, Visit visit)
{
    const long long dx = to.x > from.x ? to.x - from.x : from.x - to.x;
    const long long dy = to.y > from.y ? to.y - from.y : from.y - to.y;
    const int sx = to.x >= from.x ? 1 : -1;
    const int sy = to.y >= from.y ? 1 : -1;
    const bool x_major = dx >= dy;
    const long long n = x_major ? dx : dy;
    const long long m = x_major ? dy : dx;
    for (long long i = 0; i <= n; ++i) {
        const long long q = n == 0 ? 0 : (2 * m * i + n) / (2 * n);
        const long long along = i, across = q;
        const long long x = from.x + sx * (x_major ? along : across);
        const long long y = from.y + sy * (x_major ? across : along);
        visit(static_cast<int>(x), static_cast<int>(y));
    }
}

}  // namespace korvestan
