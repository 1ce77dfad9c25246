#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/palette.h"

namespace korvestan {

// A picture of up to 16 colours as an indexed PNG in memory, of as few bits a pixel as
// its colours need (1, 2 or 4): the one libpng set-up, for the screen saves and for the
// terminal's kitty painter.
struct IndexedPicture {
    int width = 0;
    int height = 0;
    Palette colours{};      // the first `colour_count` are the picture's
    int colour_count = 16;  // 1 to 16
    // Fills `row` (`width` colour indices, one a byte) with the picture's row `y`.
    std::function<void(int y, std::span<std::uint8_t> row)> fill_row;
    // No row filter and the best compression: the smallest file for a picture of few
    // colours, for one that is sent to be shown at once. Else libpng's defaults.
    bool smallest = false;
};

// Gives false with `error` saying why when libpng fails.
bool encode_png(const IndexedPicture& picture, std::vector<std::uint8_t>& bytes, std::string& error);

// A picture of any colours, such as a scaled one: `pixels` row after row, 8-bit RGB.
bool encode_rgb_png(int width, int height, std::span<const Rgb> pixels, std::vector<std::uint8_t>& bytes,
                    std::string& error);

}  // namespace korvestan
