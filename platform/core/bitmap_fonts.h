#pragma once

#include <cstdint>

namespace korvestan {

// Built-in bitmap fonts, indexed by code page 437 code. Each byte is one pixel
// row, the most significant bit leftmost. Generated at build time.
extern const std::uint8_t font_8x8[256][8];
extern const std::uint8_t font_8x16[256][16];

}  // namespace korvestan
