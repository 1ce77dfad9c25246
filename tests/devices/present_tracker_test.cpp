/*
 * Feeds one tracker a fixed row of presents and compares the area it returns with the expected
 * one. The tracker remembers the palette between calls, so the steps depend on their order and on
 * the shared screen.
 */
#include <gtest/gtest.h>

#include "core/screen.h"
#include "devices/present_tracker.h"

using namespace korvestan;

namespace {

// Rectangles hold left, top, right and bottom, not a size: {630, 470, 660, 490} is clipped to
// {630, 470, 640, 480}.
constexpr IntRect whole{0, 0, Screen::width, Screen::height};

struct PresentStep {
    const char* what;
    IntRect changed;
    bool new_palette;  // the screen's palette changes before this present
    IntRect shown;
    // Not the same as covering the screen: an oversized change is clipped to the full rectangle
    // and still expects false here.
    bool whole;
};

// One device's presents in a row: what each must show follows from those before it.
TEST(PresentTracker, ShowsTheWholeScreenFirstAndAfterANewPaletteElseTheChangedAreaClipped)
{
    const PresentStep steps[] = {
        {"the first frame, with nothing changed", {}, false, whole, true},
        {"a changed area", {10, 20, 30, 40}, false, {10, 20, 30, 40}, false},
        {"nothing changed", {}, false, {}, false},
        {"an area past the screen's edges", {-5, -7, 700, 500}, false, whole, false},
        {"an area past the right and bottom", {630, 470, 660, 490}, false, {630, 470, 640, 480}, false},
        {"an area wholly off the screen", {-50, -50, -10, -10}, false, {}, false},
        {"a new palette, with a small change", {1, 1, 2, 2}, true, whole, true},
        {"the same palette again", {1, 1, 2, 2}, false, {1, 1, 2, 2}, false},
        {"a new palette with nothing changed", {}, true, whole, true},
    };
    Screen screen;
    PresentTracker tracker;
    for (const PresentStep& step : steps) {
        // Adding one, even when it wraps from 255 to 0, makes the palette differ from the last.
        if (step.new_palette) screen.palette[3].r = static_cast<std::uint8_t>(screen.palette[3].r + 1);
        const PresentTracker::Area area = tracker.next(screen, step.changed);
        EXPECT_EQ(area.rect, step.shown) << step.what;
        EXPECT_EQ(area.whole, step.whole) << step.what;
    }
}

}  // namespace
