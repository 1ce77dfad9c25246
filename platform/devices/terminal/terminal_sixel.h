#pragma once

#include <string>

#include "core/geometry.h"
#include "core/screen.h"
#include "devices/terminal/terminal_fit.h"

namespace korvestan {

// A sixel image of `output_area` (in output pixels of `fit`), drawn where the cursor
// stands. The colour registers it uses hold the palette in whole percents, the protocol's
// precision, so each channel comes back within 1 of the palette's value.
std::string sixel_image(const Screen& screen, const PixelFit& fit, const IntRect& output_area);

}  // namespace korvestan
