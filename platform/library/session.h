#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/screen.h"
#include "core/stroked_font.h"
#include "core/text_grid.h"
#include "devices/device.h"
#include "library/pen_steering.h"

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
    PenSteering pen;  // the pointer's steps, known to start afresh with the screen
};

// The open session, or null in text mode.
GraphicsSession* graphics_session();
// Closes the device and frees the session, without a snapshot; for exit paths.
void end_graphics_session();

// A restart (library/program_restart.h): the device is kept open, with what it
// shows, and the session goes; the next initgraph takes that device again.
void keep_device_for_restart();
// The area the device is to show of `screen` at the next present: the changed area,
// or after a restart what differs from what the device still shows.
IntRect area_to_present(Screen& screen);

// Ends the program after its display was lost: the snapshot asked for, the key
// journal closed, one message, status 1. Devices reach it through
// devices/display_lost.h where they cannot return a wait.
[[noreturn]] void end_after_display_lost();

}  // namespace korvestan
