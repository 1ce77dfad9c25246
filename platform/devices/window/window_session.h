#pragma once

#include <optional>
#include <string>

namespace korvestan {

// The desktop sessions named by the environment that answer, as a list for SDL's
// video driver hint ("x11", "wayland" or "x11,wayland"). Nothing when none does: said
// on standard error for each session that is named but does not answer, and said by
// nobody when no session is named at all (no desktop here is no news), when
// SDL_VIDEODRIVER names only drivers that show nothing, or when a termination signal
// came while waiting for an answer.
//
// With both DISPLAY and WAYLAND_DISPLAY set X11 comes first, as in SDL's own order:
// under Xwayland the window manager always draws the frame and the X11 path is the
// one tested on every desktop; Wayland is used where X11 is not offered.
std::optional<std::string> answering_desktop_drivers();

// Sets how SDL decorates a Wayland window, from what this session has (see the .cpp).
void choose_wayland_decorations();

}  // namespace korvestan
