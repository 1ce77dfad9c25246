#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "unicode_bitmap_font.h"

namespace korvestan {

// A PCF font placed into cells 8 pixels wide and `cell_rows` high, the baseline
// at the font's ascent. Only fonts whose encoding is a subset of Unicode will do.
std::optional<UnicodeBitmapFont> read_pcf_font(std::span<const std::uint8_t> bytes, int cell_rows,
                                               std::string& error);

}  // namespace korvestan
