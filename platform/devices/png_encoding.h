#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/palette.h"

namespace korvestan {

// A picture in the 16 colours of a palette, four bits a pixel, as a PNG in memory:
// the one libpng set-up, for the screen saves and for the terminal's kitty painter.
struct IndexedPicture {
    int width = 0;
    int height = 0;
    Palette palette{};
    // Fills `row` (`width` colour numbers, one a byte) with the picture's row `y`.
    std::function<void(int y, std::span<std::uint8_t> row)> fill_row;
    // No row filter and the best compression: the smallest file for a picture of few
    // colours, for one that is sent to be shown at once. Else libpng's defaults.
    bool smallest = false;
};

// Gives false with `error` saying why when libpng fails.
bool encode_png(const IndexedPicture& picture, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace korvestan
