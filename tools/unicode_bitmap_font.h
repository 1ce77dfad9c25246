#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace korvestan {

// A bitmap font's glyphs by the Unicode character they draw, each already placed in
// the font's cell: one byte per pixel row, the most significant bit leftmost.
struct UnicodeBitmapFont {
    int rows = 0;
    std::map<char32_t, std::vector<std::uint8_t>> glyphs;
};

}  // namespace korvestan
