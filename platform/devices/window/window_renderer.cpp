#include "devices/window/window_renderer.h"

#include <SDL_syswm.h>

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace korvestan {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);

// An X server that renders with a GPU offers its clients direct rendering: DRI3 or DRI2
// with Mesa's drivers, NV-GLX with NVIDIA's. Looked up in the libX11 that SDL has loaded.
bool x_server_has_gpu(Display* display)
{
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return true;
    const auto query = reinterpret_cast<QueryExtension>(dlsym(library, "XQueryExtension"));
    bool found = query == nullptr;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        found = found || query(display, extension, &opcode, &event, &error) != 0;
    }
    dlclose(library);
    return found;
}

#endif

bool has_gpu(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return x_server_has_gpu(info.info.x11.display);
#endif
    // Under Wayland SDL's software renderer draws through OpenGL all the same.
    return true;
}

}  // namespace

SDL_Renderer* create_window_renderer(SDL_Window* window)
{
    const char* named = std::getenv("SDL_RENDER_DRIVER");
    if ((!named || !*named) && !has_gpu(window)) {
        // SDL would otherwise hand the software renderer's pixels to an OpenGL texture
        // to show them, and load the very rasteriser this keeps out; they go straight
        // to the X server instead, through shared memory where it is local.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) return renderer;
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace korvestan
