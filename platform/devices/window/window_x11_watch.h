#pragma once

#include <SDL.h>

namespace korvestan {

// Keeps a broken or refused X connection from ending the process behind the
// program's back, the way Xlib's own handlers do.
//
// A broken connection: Xlib ends the process unless a handler for that connection
// returns instead (libX11 1.7 and later); every later call on it then fails quietly,
// and the device reports the loss from its next wait. SDL also holds a second
// connection of its own, out of reach: should that one break first, or a request fail
// (the window destroyed under the device, by a window manager or `xdotool
// windowclose`), the process still has to end from inside Xlib: the OpenGL driver
// does not survive going on after a failed request. It then ends as a lost display
// does everywhere else: the device is marked lost, the library's closegraph writes
// the snapshot asked for from the screen in memory, one message says why, status 1.
//
// The functions are looked up in the libX11 that SDL has loaded, so nothing here
// links against X itself; with SDL on Wayland this does nothing.
class XConnectionWatch {
public:
    // Called when the device's connection is gone; `process_ends` when this is the
    // last thing before the process ends, with no more calls into SDL to come.
    using LostHandler = void (*)(void* data, bool process_ends);

    XConnectionWatch() = default;
    XConnectionWatch(const XConnectionWatch&) = delete;
    XConnectionWatch& operator=(const XConnectionWatch&) = delete;
    ~XConnectionWatch();

    void watch(SDL_Window* window, LostHandler on_lost, void* data);

private:
    struct Handlers;

    void* library_ = nullptr;
    void* display_ = nullptr;
    LostHandler on_lost_ = nullptr;
    void* data_ = nullptr;
    bool broken_ = false;
};

}  // namespace korvestan
