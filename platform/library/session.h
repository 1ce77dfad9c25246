#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/screen.h"
#include "core/stroked_font.h"
#include "core/text_grid.h"
#include "devices/device.h"

namespace korvestan {

// All that the library holds while the graphics screen is open.
struct GraphicsSession {
    std::unique_ptr<DisplayDevice> device;
    Screen screen;
    TextGrid text_grid;
    std::string data_folder;  // where the driver and font files are read from
    int colour = 15;
    IntPoint position{};
    int font = 0;
    int char_size = 1;
    std::optional<StrokedFont> triplex;
};

// The open session, or null in text mode.
GraphicsSession* graphics_session();
// Closes the device and frees the session, without a snapshot; for exit paths.
void end_graphics_session();

}  // namespace korvestan
