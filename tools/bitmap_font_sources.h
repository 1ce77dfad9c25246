#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvestan {

// A bitmap font's glyphs by the Unicode character they draw, each already placed in
// the font's cell: one byte per pixel row, the most significant bit leftmost.
struct UnicodeBitmapFont {
    int rows = 0;
    std::map<char32_t, std::vector<std::uint8_t>> glyphs;
};

// All of a file, unpacked if it is gzip-compressed.
std::optional<std::vector<std::uint8_t>> read_gzip_file(const std::string& path, std::string& error);

// A PCF font placed into cells 8 pixels wide and `cell_rows` high, the baseline
// at the font's ascent. Only fonts whose encoding is a subset of Unicode will do.
std::optional<UnicodeBitmapFont> read_pcf_font(std::span<const std::uint8_t> bytes, int cell_rows,
                                               std::string& error);

// A PSF version 1 font (8 pixels wide) that carries a Unicode table.
std::optional<UnicodeBitmapFont> read_psf1_font(std::span<const std::uint8_t> bytes, std::string& error);

template <std::size_t Rows>
using Cp437Font = std::array<std::array<std::uint8_t, Rows>, 256>;

// Each code page 437 code takes the glyph of its Unicode character. Codes the font
// has nothing for stay blank, and so do 0 and 32 whatever the font says.
// Defined for 8 and 16 rows.
template <std::size_t Rows>
std::optional<Cp437Font<Rows>> cp437_font(const UnicodeBitmapFont& font, std::string& error);

// A C++ source that defines korvestan::font_8x8 and korvestan::font_8x16.
std::string bitmap_fonts_source(const Cp437Font<8>& font_8x8, const Cp437Font<16>& font_8x16);

}  // namespace korvestan
