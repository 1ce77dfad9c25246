/*
 * Decides what a device redraws by comparing each frame's palette with the one kept from the call
 * before.
 */
#include "devices/present_tracker.h"

#include <algorithm>

namespace korvestan {

PresentTracker::Area PresentTracker::next(const Screen& screen, const IntRect& changed)
{
    // Worked out before both members are overwritten, or no change would ever show.
    const bool whole = !shown_ || screen.palette != palette_;
    shown_ = true;
    palette_ = screen.palette;
    if (whole) return {{0, 0, Screen::width, Screen::height}, true};
    const IntRect clipped{std::max(changed.left, 0), std::max(changed.top, 0), std::min(changed.right, Screen::width),
                          std::min(changed.bottom, Screen::height)};
    return {clipped.is_empty() ? IntRect{} : clipped, false};
}

}  // namespace korvestan
