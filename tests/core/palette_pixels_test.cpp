// A row of colour numbers as a display's pixels: each number's own colour, only its
// low four bits counting, for any length, and nothing written past the row.
#include <gtest/gtest.h>

#include <vector>

#include "core/palette_pixels.h"

using namespace korvestan;

TEST(PalettePixels, EveryLengthOfRowBecomesItsPixelsAndNothingMore)
{
    std::array<std::uint32_t, 16> pixels{};
    for (std::uint32_t i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | i * 0x010203u;
    const std::uint32_t untouched = 0x12345678u;
    for (int count = 0; count <= 9; ++count) {
        std::vector<std::uint8_t> numbers(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37 + 0xA0);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(count) + 2, untouched);
        colour_numbers_to_pixels(numbers.data(), count, pixels, out.data() + 1);
        EXPECT_EQ(out.front(), untouched) << count;
        EXPECT_EQ(out.back(), untouched) << count;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(i) + 1], pixels[numbers[static_cast<std::size_t>(i)] & 15])
                << "pixel " << i << " of " << count;
    }
}
