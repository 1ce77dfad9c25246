/*
 * Picks a whole-number scale for the screen and converts between screen pixels and output pixels
 * at that scale. The fit chosen from the output size carries the scale and the view into the later
 * conversions, which test `up` first and use `down` only when `up` is 1. When shrinking, a block
 * of screen pixels becomes one colour, judged from the block and its surroundings through the
 * screen's palette.
 */
#include "devices/terminal/terminal_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvestan {

std::uint8_t PixelFit::colour_at(const Screen& screen, int x, int y) const
{
    if (up > 1) return screen.pixel(view.left + x / up, view.top + y / up) & 0x0F;
    if (down == 1) return screen.pixel(view.left + x, view.top + y) & 0x0F;
    // The last block of a row or column may be partial, so it is cut at the view's edge.
    const IntRect block{view.left + x * down, view.top + y * down, std::min(view.left + (x + 1) * down, view.right),
                        std::min(view.top + (y + 1) * down, view.bottom)};
    return most_visible_colour(screen, block);
}

IntRect PixelFit::output_area(const IntRect& screen_area) const
{
    IntRect a{std::max(screen_area.left, view.left) - view.left, std::max(screen_area.top, view.top) - view.top,
              std::min(screen_area.right, view.right) - view.left, std::min(screen_area.bottom, view.bottom) - view.top};
    if (a.is_empty()) return {};
    if (up > 1) return {a.left * up, a.top * up, a.right * up, a.bottom * up};
    // Ends are exclusive and round up, so a partly touched output pixel is included: with `down`
    // 3, columns 4 to 7 give 1 to 3.
    return {a.left / down, a.top / down, (a.right + down - 1) / down, (a.bottom + down - 1) / down};
}

IntPoint PixelFit::screen_pixel_at(double output_x, double output_y) const
{
    const auto along = [&](double output, int first, int end) {
        const double screen = up > 1 ? output / up : output * down;
        // Clamped while still a double, so a point far outside cannot overflow the int.
        return static_cast<int>(std::clamp(std::floor(first + screen), double(first), double(end - 1)));
    };
    return {along(output_x, view.left, view.right), along(output_y, view.top, view.bottom)};
}

PixelFit fit_into(int width, int height)
{
    if (width >= Screen::width && height >= Screen::height)
        return {std::min(width / Screen::width, height / Screen::height), 1};
    PixelFit fit;
    // A fit is never smaller than 1 x 1, so a size of 0 would keep the loop below from ending.
    width = std::max(width, 1);
    height = std::max(height, 1);
    while (fit.width() > width || fit.height() > height) ++fit.down;
    return fit;
}

std::uint8_t most_visible_colour(const Screen& screen, const IntRect& block)
{
    const auto count = [&](const IntRect& area) {
        std::array<int, 16> counts{};
        // The area around a block at the screen's edge reaches past it; only real pixels count.
        for (int y = std::max(area.top, 0); y < std::min(area.bottom, Screen::height); ++y) {
            const std::uint8_t* row = screen.row(y);
            for (int x = std::max(area.left, 0); x < std::min(area.right, Screen::width); ++x) ++counts[row[x] & 0x0F];
        }
        return counts;
    };
    const std::array<int, 16> inside = count(block);
    int colours = 0, only = 0;
    for (int c = 0; c < 16; ++c)
        if (inside[c]) ++colours, only = c;
    // An empty block gives colour 0.
    if (colours <= 1) return static_cast<std::uint8_t>(only);
    // The ground is judged around the block as well: a line as thick as half the block
    // must not count as the ground it is drawn on.
    const IntRect around{block.left - block.width(), block.top - block.height(), block.right + block.width(),
                         block.bottom + block.height()};
    const std::array<int, 16> near = count(around);
    // On a tie the lowest colour number is the ground.
    int ground = 0;
    for (int c = 1; c < 16; ++c)
        if (near[c] > near[ground]) ground = c;
    // At least two colours are inside and only one can be the ground, so a candidate remains.
    int chosen = -1;
    int chosen_distance = -1;
    for (int c = 0; c < 16; ++c) {
        if (c == ground || inside[c] == 0) continue;
        const int distance = colour_distance(screen.palette[c], screen.palette[ground]);
        if (distance > chosen_distance) {
            chosen = c;
            chosen_distance = distance;
        }
    }
    return static_cast<std::uint8_t>(chosen);
}

}  // namespace korvestan
