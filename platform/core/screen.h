#pragma once

#include <array>
#include <cstdint>

#include "core/geometry.h"
#include "core/palette.h"

namespace korvestan {

// The graphics screen in memory: one colour number per pixel, plus the area
// changed since a device last showed it.
class Screen {
public:
    static constexpr int width = 640;
    static constexpr int height = 480;

    Screen() { clear(0); }

    std::uint8_t pixel(int x, int y) const { return pixels_[y * width + x]; }
    const std::uint8_t* row(int y) const { return &pixels_[y * width]; }
    std::uint8_t* row_for_writing(int y) { return &pixels_[y * width]; }

    // Callers have clipped already; (x, y) is on the screen.
    void set_pixel(int x, int y, std::uint8_t colour)
    {
        pixels_[y * width + x] = colour;
        mark_changed({x, y, x + 1, y + 1});
    }

    // For drawing loops that mark their whole area once.
    void set_pixel_unmarked(int x, int y, std::uint8_t colour) { pixels_[y * width + x] = colour; }

    void clear(std::uint8_t colour);

    void mark_changed(const IntRect& area)
    {
        changed_ = changed_.united(area);
        if (watch_kept_ && area.overlaps(watched_)) watch_kept_ = false;
    }
    const IntRect& changed_area() const { return changed_; }
    // Hands the changed area to whoever shows it, and starts a new one.
    IntRect take_changed_area()
    {
        IntRect area = changed_;
        changed_ = {};
        return area;
    }

    static bool on_screen(int x, int y) { return x >= 0 && x < width && y >= 0 && y < height; }

    // One area watched for change: after watch(area), unchanged_since_watch(area) holds
    // until something is marked changed over it. The console's text printed again in
    // place at every key is then known to be shown without comparing its pixels.
    void watch(const IntRect& area)
    {
        watched_ = area;
        watch_kept_ = true;
    }
    bool unchanged_since_watch(const IntRect& area) const { return watch_kept_ && watched_ == area; }

    Palette palette = ega_default_palette;

private:
    std::array<std::uint8_t, width * height> pixels_{};
    IntRect changed_{};
    IntRect watched_{};
    bool watch_kept_ = false;
};

}  // namespace korvestan
