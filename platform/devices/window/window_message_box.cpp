// The desktop's message box, through SDL, which shows one without a window or SDL_Init.
#include <SDL.h>

#include "devices/device.h"

namespace korvestan {

bool show_desktop_message(const std::string& title, const std::string& text)
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace korvestan
