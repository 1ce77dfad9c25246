#include "core/pointer_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/screen.h"

namespace korvestan {

namespace {

// Twice the area between the line from `start` to `target` and `point`: its distance
// from the line, times the line's length. 64-bit: a pen far off the screen is 16-bit
// away on each side.
std::int64_t off_line(IntPoint start, IntPoint target, IntPoint point)
{
    const std::int64_t dx = target.x - start.x, dy = target.y - start.y;
    return std::llabs((point.x - start.x) * dy - (point.y - start.y) * dx);
}

}  // namespace

IntPoint moved_by(IntPoint point, Arrow arrow)
{
    switch (arrow) {
    case Arrow::up: return {point.x, point.y - 1};
    case Arrow::down: return {point.x, point.y + 1};
    case Arrow::left: return {point.x - 1, point.y};
    case Arrow::right: return {point.x + 1, point.y};
    }
    return point;
}

std::optional<Arrow> arrow_toward(IntPoint start, IntPoint target, IntPoint pen)
{
    const int dx = target.x - pen.x, dy = target.y - pen.y;
    const Arrow across = dx > 0 ? Arrow::right : Arrow::left;
    const Arrow down = dy > 0 ? Arrow::down : Arrow::up;
    if (dx == 0 && dy == 0) return std::nullopt;
    if (dy == 0) return across;
    if (dx == 0) return down;
    const std::int64_t off_across = off_line(start, target, moved_by(pen, across));
    const std::int64_t off_down = off_line(start, target, moved_by(pen, down));
    if (off_across != off_down) return off_across < off_down ? across : down;
    // Equally near (a diagonal, or a line that is a point): the longer way first.
    return std::abs(dy) > std::abs(dx) ? down : across;
}

std::vector<Arrow> arrows_between(IntPoint start, IntPoint target)
{
    std::vector<Arrow> arrows;
    arrows.reserve(static_cast<std::size_t>(std::abs(target.x - start.x)) +
                   static_cast<std::size_t>(std::abs(target.y - start.y)));
    IntPoint pen = start;
    while (const std::optional<Arrow> arrow = arrow_toward(start, target, pen)) {
        arrows.push_back(*arrow);
        pen = moved_by(pen, *arrow);
    }
    return arrows;
}

IntPoint nearest_screen_pixel(IntPoint point)
{
    return {std::clamp(point.x, 0, Screen::width - 1), std::clamp(point.y, 0, Screen::height - 1)};
}

}  // namespace korvestan
