#pragma once

#include <memory>

#include "core/geometry.h"
#include "core/screen.h"
#include "devices/key_queue.h"

namespace korvestan {

// The seam between the library and whatever shows the screen and brings the keys.
// A device is opened by its factory and closed by its destructor, which restores
// whatever it changed (the terminal, the desktop's video mode).
class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;

    // Shows the screen; only `changed` differs from what was shown last (it may be empty).
    virtual void present(const Screen& screen, const IntRect& changed) = 0;

    enum class Wait { keys_ready, device_lost, terminated };
    // Blocks until at least one key code is queued. End of input and a closed window
    // queue Esc (27). device_lost: the device can no longer work (for example the
    // display connection broke); the caller reports it and ends the program.
    // terminated: a termination signal arrived (termination_fd() became readable,
    // see os/termination.h); the caller ends the program as Esc would.
    // A device takes from its source only as many keys as `keys` has room for and
    // leaves the rest waiting at the source, so no key is ever dropped.
    virtual Wait wait_for_keys(KeyQueue& keys) = 0;
};

// What the user is told when a device is lost.
inline constexpr const char* display_lost_message = "korvestan: the display was lost; ending the program\n";

// How the terminal device draws: as the terminal's answers say, or one way by name
// for a terminal that answers wrongly (and for tests).
enum class TerminalDrawing { ask, kitty, sixel, cells };

// Each factory gives null when its device cannot open here. Each lives in its own
// folder below this one, and only those the build made are linked (see library/device_select.cpp).
std::unique_ptr<DisplayDevice> open_offscreen_device();
std::unique_ptr<DisplayDevice> open_window_device();
// Null where standard input and output are not both a terminal.
std::unique_ptr<DisplayDevice> open_terminal_device(TerminalDrawing drawing);
std::unique_ptr<DisplayDevice> open_page_device();  // the browser build's canvas

}  // namespace korvestan
