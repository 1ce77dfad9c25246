#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

namespace korvestan {

// Sets the window's title, UTF-8, whatever the process's locale. SDL converts an X
// window's title through the C library's locale, which the program never sets: in the
// C locale (or any other that lacks a character of the title, such as the em dash) it
// leaves _NET_WM_NAME, the title window managers show, as it was, and writes the
// UTF-8 bytes into WM_NAME as if they were Latin-1. So under X11 both are written here,
// as the standards have them: _NET_WM_NAME in UTF-8 and WM_NAME in Latin-1. (SDL's own
// idea of the title then stays the one the window was made with.)
void set_window_title(SDL_Window* window, std::string_view title);

// `text` with any damage in its UTF-8 replaced by U+FFFD.
std::string checked_utf8(std::string_view text);
// `text` in Latin-1: dashes as "-", and "?" for every character that Latin-1 lacks.
std::string latin1_of(std::string_view text);

}  // namespace korvestan
