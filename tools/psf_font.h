#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "unicode_bitmap_font.h"

namespace korvestan {

// A PSF version 1 font (8 pixels wide) that carries a Unicode table.
std::optional<UnicodeBitmapFont> read_psf1_font(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace korvestan
