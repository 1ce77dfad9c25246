#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The steps before these, which make_bitmap_fonts takes too: reading a font file and
// its glyphs by Unicode character.
#include "unicode_bitmap_font.h"

namespace korvestan {

template <std::size_t Rows>
using Cp437Font = std::array<std::array<std::uint8_t, Rows>, 256>;

// Each code page 437 code takes the glyph of its Unicode character. Codes the font
// has nothing for stay blank, and so do 0 and 32 whatever the font says.
// Defined for 8 and 16 rows.
template <std::size_t Rows>
std::optional<Cp437Font<Rows>> cp437_font(const UnicodeBitmapFont& font, std::string& error);

// Spleen's console build, which the 8x16 tables were first made from, draws every
// double-line box character with the single-line glyph of the same arms. The tables
// keep that look: each double-line character the font has takes that glyph, where
// the font has it.
void draw_double_box_lines_single(UnicodeBitmapFont& font);

// A C++ source that defines korvestan::font_8x8 and korvestan::font_8x16.
std::string bitmap_fonts_source(const Cp437Font<8>& font_8x8, const Cp437Font<16>& font_8x16);

}  // namespace korvestan
