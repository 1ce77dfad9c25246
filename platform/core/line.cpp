#include "core/line.h"

#include <algorithm>

namespace korvestan {

namespace {

// A line in the frame where it steps +1 along its long axis and +0/+1 across it:
// point i is (start_along + dir_along * i, start_across + dir_across * q(i)).
struct Steps {
    long long n;           // steps along the long axis
    long long m;           // pixels moved across it in all
    long long start_along, start_across;
    int dir_along, dir_across;
    long long limit_along, limit_across;  // the screen's size on each axis
};

long long floor_div(long long a, long long b)  // b > 0
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

long long ceil_div(long long a, long long b)  // b > 0
{
    return -floor_div(-a, b);
}

// The steps i in [0, n] at which start + dir * i lies in [0, limit).
void clip_along(long long start, int dir, long long limit, long long& lo, long long& hi)
{
    if (dir > 0) {
        lo = std::max(lo, -start);
        hi = std::min(hi, limit - 1 - start);
    } else {
        lo = std::max(lo, start - (limit - 1));
        hi = std::min(hi, start);
    }
}

// The steps i at which start + dir * q(i) lies in [0, limit), q(i) = floor((2mi + n) / 2n).
void clip_across(const Steps& s, long long& lo, long long& hi)
{
    long long q_lo, q_hi;  // the range of q(i) that is on the screen
    if (s.dir_across > 0) {
        q_lo = -s.start_across;
        q_hi = s.limit_across - 1 - s.start_across;
    } else {
        q_lo = s.start_across - (s.limit_across - 1);
        q_hi = s.start_across;
    }
    if (s.m == 0) {
        if (q_lo > 0 || q_hi < 0) hi = lo - 1;
        return;
    }
    // q(i) >= k  <=>  2mi >= 2nk - n;   q(i) <= k  <=>  2mi <= 2n(k + 1) - n - 1.
    lo = std::max(lo, ceil_div(2 * s.n * q_lo - s.n, 2 * s.m));
    hi = std::min(hi, floor_div(2 * s.n * (q_hi + 1) - s.n - 1, 2 * s.m));
}

}  // namespace

void draw_line(Screen& screen, IntPoint from, IntPoint to, std::uint8_t colour)
{
    const long long dx = to.x > from.x ? 1LL * to.x - from.x : 1LL * from.x - to.x;
    const long long dy = to.y > from.y ? 1LL * to.y - from.y : 1LL * from.y - to.y;
    const int sx = to.x >= from.x ? 1 : -1;
    const int sy = to.y >= from.y ? 1 : -1;
    const bool x_major = dx >= dy;

    Steps s = x_major ? Steps{dx, dy, from.x, from.y, sx, sy, Screen::width, Screen::height}
                      : Steps{dy, dx, from.y, from.x, sy, sx, Screen::height, Screen::width};

    long long lo = 0, hi = s.n;
    clip_along(s.start_along, s.dir_along, s.limit_along, lo, hi);
    clip_across(s, lo, hi);
    if (lo > hi) return;

    // Start the incremental walk at step lo with the exact error term there.
    const long long two_n = 2 * s.n;
    const long long first = 2 * s.m * lo + s.n;
    long long q = s.n == 0 ? 0 : first / two_n;
    long long rest = s.n == 0 ? 0 : first % two_n;
    long long along = s.start_along + s.dir_along * lo;

    IntPoint first_pixel{}, last_pixel{};
    for (long long i = lo; i <= hi; ++i) {
        const int a = static_cast<int>(along);
        const int c = static_cast<int>(s.start_across + s.dir_across * q);
        last_pixel = x_major ? IntPoint{a, c} : IntPoint{c, a};
        if (i == lo) first_pixel = last_pixel;
        screen.set_pixel_unmarked(last_pixel.x, last_pixel.y, colour);
        along += s.dir_along;
        rest += 2 * s.m;
        if (rest >= two_n) {
            rest -= two_n;
            ++q;
        }
    }
    // The line is monotone on both axes, so its two visible ends bound it.
    screen.mark_changed({std::min(first_pixel.x, last_pixel.x), std::min(first_pixel.y, last_pixel.y),
                         std::max(first_pixel.x, last_pixel.x) + 1, std::max(first_pixel.y, last_pixel.y) + 1});
}

}  // namespace korvestan
