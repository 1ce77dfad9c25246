#pragma once

#include <cstdint>
#include <string_view>

#include "core/screen.h"
#include "core/stroked_font.h"

namespace korvestan {

// Text with its top-left corner at (x, y), left to right, clipped to the screen.
// Only the glyphs' own pixels are set; what lies between them is left alone.

// The built-in 8 x 8 font, each font pixel drawn as a size x size block.
void draw_bitmap_text(Screen& screen, int x, int y, std::string_view text, int size, std::uint8_t colour);

// A stroked font, scaled by size / 4: size 4 is the font's design size.
void draw_stroked_text(Screen& screen, const StrokedFont& font, int x, int y, std::string_view text, int size,
                       std::uint8_t colour);
int stroked_text_width(const StrokedFont& font, std::string_view text, int size);
int stroked_text_height(const StrokedFont& font, int size);

inline constexpr int stroked_design_size = 4;

}  // namespace korvestan
