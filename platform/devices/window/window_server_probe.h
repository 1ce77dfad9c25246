#pragma once

#include <chrono>
#include <string>

namespace korvestan {

// Whether the display server that the environment names answers. Xlib and the Wayland
// client library wait for ever on a server that accepts the connection and never
// replies, and give no way to bound that wait; so before SDL connects, the device
// connects itself, sends the protocol's first request and waits at most `limit` for
// any reply. Termination signals (termination_fd) end the wait at once.
struct ServerProbe {
    enum class Outcome { answered, failed, terminated };
    Outcome outcome = Outcome::failed;
    std::string reason;  // for failed: what went wrong, for the user
};

// DISPLAY as Xlib reads it: [protocol/][host]:number[.screen]; an empty host or
// "unix" is the local socket (the abstract one first, as Xlib tries them).
ServerProbe probe_x_server(const std::string& display, std::chrono::milliseconds limit);

// The reason given for a compositor that offers no keyboard (no wl_seat).
extern const char* const no_keyboard_reason;

// WAYLAND_DISPLAY as libwayland reads it: a name in XDG_RUNTIME_DIR, or a full path.
// Answered only when the compositor lists a keyboard (a wl_seat) among its globals.
ServerProbe probe_wayland_server(const std::string& wayland_display, const char* runtime_dir,
                                 std::chrono::milliseconds limit);

}  // namespace korvestan
