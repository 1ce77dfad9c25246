#include "devices/window/window_fit.h"

#include <algorithm>
#include <cmath>

#include "core/pointer_path.h"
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
    const auto reduced = [&](int from_scale) {
        const int shown_width = std::clamp(static_cast<int>(std::lround(Screen::width * fitted)), 1, std::max(width, 1));
        const int shown_height = std::clamp(static_cast<int>(std::lround(Screen::height * fitted)), 1, std::max(height, 1));
        return centred(width, height, from_scale, shown_width, shown_height);
    };
    // Smaller than the screen (no window manager keeps the minimum size, or a tiling
    // one ignores it): all of the screen, reduced, never a crop of it.
    if (fitted < 1) return reduced(1);
    if (!fill || whole * 10 >= fitted * 9) return centred(width, height, whole, Screen::width * whole, Screen::height * whole);
    return reduced(whole + 1);
}

IntPoint screen_pixel_at(const ScreenPlace& place, double x, double y)
{
    if (place.width <= 0 || place.height <= 0) return {0, 0};
    // Held within a pixel of the screen before the conversion, however far off the point is.
    const double across = std::clamp((x - place.left) * Screen::width / place.width, -1.0, double{Screen::width});
    const double down = std::clamp((y - place.top) * Screen::height / place.height, -1.0, double{Screen::height});
    return nearest_screen_pixel({static_cast<int>(std::floor(across)), static_cast<int>(std::floor(down))});
}

int window_scale_for(int usable_width, int usable_height, int frame_width, int frame_height)
{
    const int across = (usable_width - std::max(frame_width, 0)) / Screen::width;
    const int down = (usable_height - std::max(frame_height, 0)) / Screen::height;
    return std::max(1, std::min(across, down));
}

}  // namespace korvestan
