#pragma once

#include "devices/terminal/terminal_fit.h"
#include "png_image.h"

namespace korvestan::testing {

// What a terminal of half-block cells should show of `s` at `fit`: one pixel a
// half cell, in the colour the fit picks for its block.
inline RgbImage expected_half_cells(const Screen& s, const PixelFit& fit)
{
    RgbImage image;
    image.width = fit.width();
    image.height = fit.height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = s.palette[fit.colour_at(s, x, y)];
    return image;
}

}  // namespace korvestan::testing
