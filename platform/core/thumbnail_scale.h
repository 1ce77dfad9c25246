#pragma once

#include <vector>

#include "core/palette.h"
#include "core/screen.h"

namespace korvestan {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The screen's shape at most `longest` pixels on its longer side, never larger than
// the screen itself and never less than a pixel either way.
PictureSize thumbnail_size(int longest);

// The screen in its palette's colours, made smaller by averaging: each pixel is the
// mean colour of the screen area under it, partly covered pixels in part, so that
// one-pixel lines stay visible as fainter ones. Rows of RGB, top to bottom.
std::vector<Rgb> area_average(const Screen& screen, PictureSize size);

}  // namespace korvestan
