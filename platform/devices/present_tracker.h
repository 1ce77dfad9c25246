#pragma once

#include "core/geometry.h"
#include "core/palette.h"
#include "core/screen.h"

namespace korvestan {

// What a device has to show of a screen on each present: the whole screen on the
// first frame (what was there before was not this screen) and after a palette change
// (every pixel shown is then of the wrong colour), else only the changed area,
// clipped to the screen. Every device decides it here, the same way.
class PresentTracker {
public:
    struct Area {
        IntRect rect;        // empty: nothing to show
        bool whole = false;  // the first frame or a new palette
    };

    Area next(const Screen& screen, const IntRect& changed);

private:
    bool shown_ = false;
    Palette palette_{};
};

}  // namespace korvestan
