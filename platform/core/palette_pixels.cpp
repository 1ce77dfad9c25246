#include "core/palette_pixels.h"

#include <cstring>

namespace korvestan {

std::array<std::uint32_t, 16> palette_pixels(const Palette& palette, PixelOrder order)
{
    std::array<std::uint32_t, 16> pixels{};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgb& c = palette[i];
        if (order == PixelOrder::argb_word) {
            pixels[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
        } else {
            const std::uint8_t bytes[4] = {c.r, c.g, c.b, 255};
            std::memcpy(&pixels[i], bytes, sizeof bytes);
        }
    }
    return pixels;
}

}  // namespace korvestan
