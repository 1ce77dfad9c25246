/*
 * Recodes a frame so that pixels equal to what is already shown become one transparent number,
 * which makes long runs that compress well. A first pass finds the colours that changed pixels
 * need, a second replaces the unchanged ones.
 */
#include "devices/time_lapse/transparent_coding.h"

#include <array>

#include "core/screen.h"

namespace korvestan {

TransparentCoding transparent_coding(const std::vector<std::uint8_t>& shown, const TimeLapseFrame& frame)
{
    const IntRect& area = frame.area;
    const auto width = static_cast<std::size_t>(area.width());
    std::array<bool, 256> used{};
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* now = frame.pixels.data() + static_cast<std::size_t>(y - area.top) * width;
        const std::uint8_t* before = shown.data() + static_cast<std::size_t>(y) * Screen::width + area.left;
        for (std::size_t x = 0; x < width; ++x)
            if (now[x] != before[x]) used[now[x]] = true;
    }
    // Changed pixels must not use the chosen number, but unchanged ones may: with 0, 1 and 3 used,
    // 2 is free. With all 16 used it becomes 16.
    TransparentCoding coding;
    while (coding.transparent < 16 && used[coding.transparent]) ++coding.transparent;
    coding.pixels = frame.pixels;
    for (int y = area.top; y < area.bottom; ++y) {
        std::uint8_t* now = coding.pixels.data() + static_cast<std::size_t>(y - area.top) * width;
        const std::uint8_t* before = shown.data() + static_cast<std::size_t>(y) * Screen::width + area.left;
        for (std::size_t x = 0; x < width; ++x)
            if (now[x] == before[x]) now[x] = coding.transparent;
    }
    return coding;
}

}  // namespace korvestan
