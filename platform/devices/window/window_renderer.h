#pragma once

#include <SDL.h>

namespace korvestan {

// The renderer for the window. Where the X server draws with a GPU (or the desktop is
// Wayland's), SDL's accelerated one; on an X server without one (Xvfb, a remote
// desktop, a VM), OpenGL would be Mesa's software rasteriser, which costs a hundred MB
// and a thread a core to show a 640 x 480 picture: there SDL's own software renderer,
// which draws it for a fraction. A renderer the user names (SDL_RENDER_DRIVER) is
// taken as asked. Null, with SDL's error, when none can be had.
SDL_Renderer* create_window_renderer(SDL_Window* window);

}  // namespace korvestan
