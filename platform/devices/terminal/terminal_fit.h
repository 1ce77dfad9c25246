#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/screen.h"

namespace korvestan {

// How the screen, or the part of it in view, maps onto a grid of output pixels (a
// terminal's pixels, or the half-cells of character cells): each screen pixel repeated
// `up` times each way, or each `down` x `down` block of the view shown as one output
// pixel. Output pixel (0, 0) shows the view's top left corner.
struct PixelFit {
    int up = 1;
    int down = 1;
    IntRect view{0, 0, Screen::width, Screen::height};

    int width() const { return up > 1 ? view.width() * up : (view.width() + down - 1) / down; }
    int height() const { return up > 1 ? view.height() * up : (view.height() + down - 1) / down; }
    // Below half the screen's own size: too small to read its text.
    bool below_half() const { return down > 2; }

    // The colour number that output pixel (x, y) shows.
    std::uint8_t colour_at(const Screen& screen, int x, int y) const;
    // The output pixels that show anything of `screen_area` (none outside the view).
    IntRect output_area(const IntRect& screen_area) const;
    // The screen pixel shown at a point of the output pixels (fractions inside one),
    // clamped to the view.
    IntPoint screen_pixel_at(double output_x, double output_y) const;
};

// The largest whole scale at which the screen fits `width` x `height` output pixels;
// where it does not fit at all, the smallest whole shrinking that does.
PixelFit fit_into(int width, int height);

// The colour that stands for a block when it is shown as one output pixel: the
// block's own colour when it has one; otherwise, of its colours that are not the
// ground around it (the commonest colour of the block and its neighbours), the one
// that stands out most from that ground. So a one-pixel line or dot on any
// background survives the shrinking, which an average would blur away.
std::uint8_t most_visible_colour(const Screen& screen, const IntRect& block);

}  // namespace korvestan
