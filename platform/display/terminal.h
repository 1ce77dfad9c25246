#pragma once

#include <memory>

#include "display/device.h"

namespace korvestan {

// How the terminal device draws: as the terminal's answers say, or one way by name
// for a terminal that answers wrongly (and for tests).
enum class TerminalDrawing { ask, kitty, sixel, cells };

// Null where standard input and output are not both a terminal.
std::unique_ptr<DisplayDevice> open_terminal_device(TerminalDrawing drawing);

}  // namespace korvestan
