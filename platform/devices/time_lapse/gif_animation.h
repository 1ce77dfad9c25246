#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/palette.h"
#include "core/time_lapse_plan.h"

struct GifFileType;

namespace korvestan {

// An animated GIF built in memory through giflib: the screen's size, its 16 colours as
// the one palette, played in a loop; each frame drawn over the ones before.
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

    GifFileType* gif_ = nullptr;
    std::vector<std::uint8_t> bytes_;
    std::string error_;
};

}  // namespace korvestan
