#pragma once

#include "core/geometry.h"

namespace korvestan {

// Where the 640 x 480 screen goes in a window or on a whole screen of `width` x
// `height` pixels, centred with black around. The screen is first drawn sharp at
// `whole_scale`; when the place's size differs from that, it is reduced smoothly into
// it, so that no pixel is ever blurred at a whole scale.
struct ScreenPlace {
    int whole_scale = 1;
    int left = 0, top = 0, width = 0, height = 0;

    bool is_whole() const;
};

// In a window: the largest whole scale that fits. Filling a whole screen: that scale
// too when it fills at least 90% of what a fitted picture would, else the picture
// fitted to the screen, reduced from the next whole scale up. Where not even the
// screen's own size fits, the picture fitted, reduced from it.
ScreenPlace place_screen(int width, int height, bool fill);

// The screen pixel under the point (x, y) of the window's pixels (a pixel's centre is
// at + 0.5) for a screen shown at `place`; a point beyond an edge of the picture, in
// the black around it or outside the window, is at the pixel on that edge.
IntPoint screen_pixel_at(const ScreenPlace& place, double x, double y);

// The largest whole scale at which a window of the screen, with a frame of
// `frame_width` x `frame_height` around it, fits into `usable_width` x `usable_height`
// (at least 1).
int window_scale_for(int usable_width, int usable_height, int frame_width, int frame_height);

}  // namespace korvestan
