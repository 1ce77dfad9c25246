/*
 * Turns pixel sizes into a place or a scale for the screen, with no state between calls.
 * place_screen settles the scale and size, then centred derives the margins; window_scale_for goes
 * the other way and finds a scale for a given space.
 */
#include "devices/window/window_fit.h"

#include <algorithm>
#include <cmath>

#include "core/screen.h"

namespace korvestan {

namespace {

// Margins go negative when the picture is larger than the space: 640 in a width of 600 gives left
// -20.
ScreenPlace centred(int width, int height, int whole_scale, int shown_width, int shown_height)
{
    return {whole_scale, (width - shown_width) / 2, (height - shown_height) / 2, shown_width, shown_height};
}

}  // namespace

bool ScreenPlace::is_whole() const
{
    return width == Screen::width * whole_scale && height == Screen::height * whole_scale;
}

ScreenPlace place_screen(int width, int height, bool fill)
{
    const int whole = std::max(1, std::min(width / Screen::width, height / Screen::height));
    const double fitted = std::min(static_cast<double>(width) / Screen::width,
                                   static_cast<double>(height) / Screen::height);
    // At 1920 x 1080, whole is 2 and fitted 2.25; 20 is below 20.25, so the picture becomes 1440 x
    // 1080, reduced from scale 3.
    if (!fill || whole * 10 >= fitted * 9 || fitted < 1)
        return centred(width, height, whole, Screen::width * whole, Screen::height * whole);
    // The min keeps rounding from exceeding the space.
    const int shown_width = std::min(width, static_cast<int>(std::lround(Screen::width * fitted)));
    const int shown_height = std::min(height, static_cast<int>(std::lround(Screen::height * fitted)));
    return centred(width, height, whole + 1, shown_width, shown_height);
}

int window_scale_for(int usable_width, int usable_height, int frame_width, int frame_height)
{
    const int across = (usable_width - std::max(frame_width, 0)) / Screen::width;
    const int down = (usable_height - std::max(frame_height, 0)) / Screen::height;
    return std::max(1, std::min(across, down));
}

}  // namespace korvestan
