#pragma once

#include <optional>
#include <string>

#include "unicode_bitmap_font.h"

namespace korvestan {

// A bitmap font file that FreeType reads (PCF, gzip-compressed or not, or BDF), its
// glyphs placed into cells 8 pixels wide and `cell_rows` high with the baseline at
// the font's ascent. Only a font that FreeType maps to Unicode will do.
std::optional<UnicodeBitmapFont> read_bitmap_font(const std::string& path, int cell_rows, std::string& error);

}  // namespace korvestan
