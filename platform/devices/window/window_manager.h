#pragma once

#include <SDL.h>

namespace korvestan {

// Whether a window manager looks after the window: one that makes it full screen when
// asked. Without one (an X server alone, as a kiosk runs) the window's own size and
// place are all there is. Always true on Wayland, where the compositor is the manager.
bool window_manager_runs(SDL_Window* window);

}  // namespace korvestan
