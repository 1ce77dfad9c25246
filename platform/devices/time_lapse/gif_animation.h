#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/palette.h"
#include "core/time_lapse_plan.h"

struct ColorMapObject;
struct GifFileType;

namespace korvestan {

// An animated GIF built in memory through giflib: the screen's size, its 16 colours as
// the one palette, played in a loop; each frame drawn over the ones before, and coded
// either whole or with what it leaves as it was transparent, whichever is smaller.
class GifAnimation {
public:
    explicit GifAnimation(const Palette& colours);
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    void add(const TimeLapseFrame& frame);
    // The whole file; empty after a failure, with `error` saying why.
    std::vector<std::uint8_t> close(std::string& error);

private:
    bool failed(int code);
    // The 16 colours, then black up to `size` (16 or 32); null when out of memory.
    ColorMapObject* colour_table(int size) const;
    // One frame's control block, place and pixels; false after a failure.
    bool put_frame(const TimeLapseFrame& frame, const std::vector<std::uint8_t>& pixels,
                   std::optional<std::uint8_t> transparent);

    GifFileType* gif_ = nullptr;
    std::vector<std::uint8_t> bytes_;
    Palette colours_{};
    std::vector<std::uint8_t> shown_;  // what a viewer shows after the frames so far
    std::string error_;
};

}  // namespace korvestan
