#pragma once

#include <array>
#include <cstdint>

#include "core/palette.h"

namespace korvestan {

// How a display keeps a 32-bit pixel: as one word 0xAARRGGBB (a window's texture), or
// as the bytes red, green, blue, alpha in that order in memory (a page's canvas).
enum class PixelOrder { argb_word, rgba_bytes };

// The palette's colours, opaque, as such pixels: a device converts each colour number
// to its display's pixel by looking it up here.
std::array<std::uint32_t, 16> palette_pixels(const Palette& palette, PixelOrder order);

// `count` colour numbers (a row of the screen, or part of one) as those pixels.
void colour_numbers_to_pixels(const std::uint8_t* numbers, int count, const std::array<std::uint32_t, 16>& pixels,
                              std::uint32_t* out);

}  // namespace korvestan
