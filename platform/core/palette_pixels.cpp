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

void colour_numbers_to_pixels(const std::uint8_t* numbers, int count, const std::array<std::uint32_t, 16>& pixels,
                              std::uint32_t* out)
{
    int i = 0;
    // Four a pass, through a plain pointer: where this runs before the compiler has
    // optimized it (a page's first frame), the loop's own steps cost as much as the
    // lookups, and a build for size leaves the array's operator[] a call a pixel.
    const std::uint32_t* table = pixels.data();
    for (; i + 4 <= count; i += 4) {
        out[i] = table[numbers[i] & 15];
        out[i + 1] = table[numbers[i + 1] & 15];
        out[i + 2] = table[numbers[i + 2] & 15];
        out[i + 3] = table[numbers[i + 3] & 15];
    }
    for (; i < count; ++i) out[i] = table[numbers[i] & 15];
}

}  // namespace korvestan
