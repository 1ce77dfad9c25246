#pragma once

#include <SDL.h>

namespace korvestan {

// Whether a window manager looks after the window: one that makes it full screen when
// asked. Without one (an X server alone, as a kiosk runs) the window's own size and
// place are all there is. Always true on Wayland, where the compositor is the manager.
bool window_manager_runs(SDL_Window* window);

// Under X11 the window manager may make the window full screen, or take it out, on its
// own (a shortcut of its own, `wmctrl`), and SDL does not follow: its idea of the
// window's state is then the opposite of what shows. So there Alt+Enter asks the
// manager to toggle its own state (_NET_WM_STATE), whatever it is, which also brings
// back what the window was before (maximised, for one). False when not on X11.
bool ask_window_manager_to_toggle_full_screen(SDL_Window* window);

}  // namespace korvestan
