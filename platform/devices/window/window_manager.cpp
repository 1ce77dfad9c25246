#include "devices/window/window_manager.h"

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <dlfcn.h>

namespace korvestan {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using Sync = int (*)(Display*, Bool);

// A window named by a manager that has ended is gone: asking about it fails, which is
// an answer here, not a fault (the connection watch would end the process on it).
int ignore_error(Display*, XErrorEvent*) { return 0; }

using InternAtom = Atom (*)(Display*, const char*, Bool);
using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                  unsigned long*, unsigned char**);
using FreeData = int (*)(void*);
using DefaultRoot = Window (*)(Display*);

// The window that `window`'s _NET_SUPPORTING_WM_CHECK names, or 0.
Window checked_window(Display* display, Window window, Atom check, GetWindowProperty get, FreeData free_data)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (get(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) != Success)
        return 0;
    Window named = 0;
    if (data && type == XA_WINDOW && format == 32 && count == 1) named = *reinterpret_cast<Window*>(data);
    if (data) free_data(data);
    return named;
}

}  // namespace

bool window_manager_runs(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // Looked up in the libX11 that SDL has loaded, as the connection watch does.
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return true;
    const auto intern = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
    const auto get = reinterpret_cast<GetWindowProperty>(dlsym(library, "XGetWindowProperty"));
    const auto free_data = reinterpret_cast<FreeData>(dlsym(library, "XFree"));
    const auto root_of = reinterpret_cast<DefaultRoot>(dlsym(library, "XDefaultRootWindow"));
    const auto set_error_handler = reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler"));
    const auto sync = reinterpret_cast<Sync>(dlsym(library, "XSync"));
    bool runs = true;
    if (intern && get && free_data && root_of && set_error_handler && sync) {
        // A running manager names a window of its own on the root, and that window names
        // itself: a name left behind by a manager that has ended names no such window.
        Display* display = info.info.x11.display;
        sync(display, False);
        const ErrorHandler previous = set_error_handler(ignore_error);
        const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
        const Window named = check ? checked_window(display, root_of(display), check, get, free_data) : 0;
        runs = named != 0 && checked_window(display, named, check, get, free_data) == named;
        sync(display, False);
        set_error_handler(previous);
    }
    dlclose(library);
    return runs;
}

namespace {

// SDL's X11 display and window, when the window is on X11.
bool x_window_of(SDL_Window* window, Display*& display, Window& x_window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    return true;
}

using SendEvent = int (*)(Display*, Window, Bool, long, XEvent*);
using Flush = int (*)(Display*);

}  // namespace

bool ask_window_manager_to_toggle_full_screen(SDL_Window* window)
{
    Display* display = nullptr;
    Window x_window = 0;
    if (!x_window_of(window, display, x_window)) return false;
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return false;
    const auto intern = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
    const auto root_of = reinterpret_cast<DefaultRoot>(dlsym(library, "XDefaultRootWindow"));
    const auto send = reinterpret_cast<SendEvent>(dlsym(library, "XSendEvent"));
    const auto flush = reinterpret_cast<Flush>(dlsym(library, "XFlush"));
    const bool found = intern && root_of && send && flush;
    if (found) {
        // The manager's own state decides, as it stands when the request arrives.
        constexpr long toggle = 2, from_an_application = 1;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = x_window;
        event.xclient.message_type = intern(display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = toggle;
        event.xclient.data.l[1] = static_cast<long>(intern(display, "_NET_WM_STATE_FULLSCREEN", False));
        event.xclient.data.l[3] = from_an_application;
        send(display, root_of(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        flush(display);
    }
    dlclose(library);
    return found;
}

#else

bool window_manager_runs(SDL_Window*) { return true; }
bool ask_window_manager_to_toggle_full_screen(SDL_Window*) { return false; }

#endif

}  // namespace korvestan
