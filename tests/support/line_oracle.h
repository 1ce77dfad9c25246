#pragma once

#include "core/geometry.h"

namespace korvestan {

// The pixel rule of core/line.h written the plain way, with no clipping and no
// shortcuts, to check the library's line drawing against.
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
