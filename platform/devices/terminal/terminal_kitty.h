#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/screen.h"
#include "devices/terminal/terminal_fit.h"

namespace korvestan {

// Where and how big the screen's image stands in the terminal.
struct KittyPlacement {
    int column = 0, row = 0;          // the cell of its top left corner, 0-based
    int x_offset = 0, y_offset = 0;   // pixels into that cell
    int box_columns = 0, box_rows = 0;  // a cell box to scale into; 0: pixel for pixel
};

// The kitty graphics protocol. The whole screen goes once as an indexed PNG; later
// presents edit that same image in place (a=f on frame 1), so a key that changes a
// few pixels costs a few dozen bytes. Nothing is answered back (q=2).
std::string kitty_first_image(const Screen& screen, const PixelFit& fit, const KittyPlacement& placement,
                              std::uint32_t image_id);
std::string kitty_frame_edit(const Screen& screen, const PixelFit& fit, const IntRect& screen_area,
                             std::uint32_t image_id);
std::string kitty_delete_image(std::uint32_t image_id);

// The screen at `fit` as an indexed 4-bit PNG in the palette's colours.
std::vector<std::uint8_t> indexed_png(const Screen& screen, const PixelFit& fit);

std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace korvestan
