#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/screen.h"
#include "devices/code_source.h"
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

    enum class Wait { keys_ready, save_asked, device_lost, terminated, undo_asked, redo_asked, pointer_moved };
    // Blocks until at least one key code is queued. End of input and a closed window
    // queue Esc (27). save_asked: the user asked for the screen to be saved (Ctrl+F5)
    // after the keys now queued, if any; keys typed after it stay at the source, and the
    // library saves the screen once the queued keys are drawn. device_lost: the device
    // can no longer work (for example the display connection broke); the caller reports
    // it and ends the program.
    // terminated: a termination signal arrived (termination_fd() became readable,
    // see os/termination.h); the caller ends the program as Esc would.
    // A device takes from its source only as many keys as `keys` has room for and
    // leaves the rest waiting at the source, so no key is ever dropped.
    // undo_asked, redo_asked: the user asked to take back the last key the program took
    // (Ctrl+Z), or to give back the last one taken back (Ctrl+Y, Ctrl+Shift+Z), after the
    // keys now queued; these are the device's own and never reach the program as keys.
    // A device reports one per wait, and leaves whatever came after it at its source,
    // as for save_asked; a held key reports again at each repeat. For undo the library
    // runs the program again on this same device (it is not closed or told anything):
    // the next calls are present() with the area that differs from what the device
    // shows, and wait_for_keys() again. A device whose wait pauses the program (the
    // page) needs nothing more: the restart leaves getch by an exception after the
    // wait has returned.
    // pointer_moved: the pointer is held down on the screen at pointer_pixel(), after the
    // keys now queued; the library steers the pen toward it with arrow keys.
    virtual Wait wait_for_keys(KeyQueue& keys) = 0;

    // Where the pointer was held at the last pointer_moved, in screen pixels, already
    // clamped to the screen.
    virtual IntPoint pointer_pixel() const { return {0, 0}; }

    // Whether the user now has a key to take back (undo) and one to give back (redo),
    // for a device that shows it, as the page's Undo and Redo buttons do; told before
    // each wait for keys.
    virtual void show_undo_state(bool /*can_undo*/, bool /*can_redo*/) {}

    // Shows the user a short text, such as where a saved picture went, in whatever
    // place the device has for it (the window's title, the terminal's status line),
    // until the next one or for a few seconds; waits may then end a little sooner, to
    // take it away again. An empty text takes the message shown away at once (a
    // progress that has ended).
    virtual void show_message(std::string_view /*text*/) {}

    // The name of the drawing file open, for the device's title ("sketch.korvestan —
    // KORVESTAN"); told once, after the device opens. Already safe to show: no control
    // bytes. Without a drawing the title stays the program's name.
    virtual void show_drawing_name(std::string_view /*name*/) {}

    // Called once when the screen closes, before the device is destroyed. A device that
    // makes a file (the time-lapse, the thumbnail) completes it here; false when that
    // failed, after saying why on standard error.
    virtual bool finish() { return true; }
};

// What the user is told when a device is lost.
inline constexpr const char* display_lost_message = "korvestan: the display was lost; ending the program\n";

// Which painter the terminal device paints the screen with: the one the terminal's
// answers choose, or one by name for a terminal that answers wrongly (and for tests).
enum class TerminalPainting { ask, kitty, sixel, cells };

// Each factory gives null when its device cannot open here. Each lives in its own
// folder below this one, and only those the build made are linked (see library/device_select.cpp).
std::unique_ptr<DisplayDevice> open_offscreen_device();
std::unique_ptr<DisplayDevice> open_window_device();
// Null where standard input and output are not both a terminal.
std::unique_ptr<DisplayDevice> open_terminal_device(TerminalPainting painting);
std::unique_ptr<DisplayDevice> open_page_device();  // the browser build's canvas

// A message in a box of its own on the desktop, with one button, shown until the user
// closes it: for what must be said before any screen opens to someone who has no
// terminal (a drawing double-clicked in a file manager that cannot be opened). The
// window device's, as what links the desktop's library; false where no box could be shown.
bool show_desktop_message(const std::string& title, const std::string& text);

// Devices that draw into a file instead of onto a screen, over the codes of a drawing
// (code_source.h), then answer Esc; they need no display.
// The time-lapse: an animated GIF at `gif_path` of the drawing being made.
std::unique_ptr<DisplayDevice> open_time_lapse_device(std::unique_ptr<CodeSource> codes, std::string gif_path);
// The thumbnail: a PNG at `png_path` of the finished drawing, no larger than `size`
// pixels on its longer side.
std::unique_ptr<DisplayDevice> open_thumbnail_device(std::unique_ptr<CodeSource> codes, std::string png_path, int size);

}  // namespace korvestan
