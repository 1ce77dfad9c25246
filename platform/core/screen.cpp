/*
 * Sets every pixel to one colour number and marks the whole screen changed.
 */
#include "core/screen.h"

#include <cstring>

namespace korvestan {

void Screen::clear(std::uint8_t colour)
{
    std::memset(pixels_.data(), colour, pixels_.size());
    mark_changed({0, 0, width, height});
}

}  // namespace korvestan
