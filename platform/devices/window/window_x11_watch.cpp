#include "devices/window/window_x11_watch.h"

#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#include "devices/device.h"

// The library's closegraph, where the process has one: it writes the snapshot asked
// for from the screen in memory. The devices sit below the library and do not link it,
// and the device's own tests run with no graphics session, so the reference is weak:
// null where no library is linked in.
void closegraph() __attribute__((weak));

namespace korvestan {

#if defined(SDL_VIDEO_DRIVER_X11)

struct XConnectionWatch::Handlers {
    using IoErrorHandler = int (*)(Display*);
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    using ExitHandler = void (*)(Display*, void* data);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    using SetExitHandler = void (*)(Display*, ExitHandler, void* data);

    static inline XConnectionWatch* active = nullptr;
    static inline SetExitHandler set_exit_handler = nullptr;
    static inline SetIoErrorHandler set_io_error_handler = nullptr;
    static inline SetErrorHandler set_error_handler = nullptr;
    static inline IoErrorHandler previous_io_error_handler = nullptr;
    static inline ErrorHandler previous_error_handler = nullptr;

    // Nothing more may reach SDL: end as a lost display ends, from right here.
    [[noreturn]] static void end_process()
    {
        if (active) {
            active->broken_ = true;
            active->on_lost_(active->data_, true);
        }
        if (closegraph) closegraph();
        std::fputs(display_lost_message, stderr);
        std::exit(1);
    }

    // Xlib calls this first, for every connection of the process.
    static int connection_failed(Display* display)
    {
        if (active && display == active->display_) return 0;  // its exit handler returns
        end_process();
    }
    // SDL sets handlers of its own around the requests it expects to fail; any other
    // failure comes here, where Xlib's default would print it and end the process.
    static int request_failed(Display*, XErrorEvent*) { end_process(); }

    static void connection_broke(Display*, void* data)
    {
        auto* self = static_cast<XConnectionWatch*>(data);
        self->broken_ = true;
        self->on_lost_(self->data_, false);
    }
};

XConnectionWatch::~XConnectionWatch()
{
    if (!library_) return;
    if (!broken_) Handlers::set_exit_handler(static_cast<Display*>(display_), nullptr, nullptr);
    Handlers::set_io_error_handler(Handlers::previous_io_error_handler);
    Handlers::set_error_handler(Handlers::previous_error_handler);
    Handlers::active = nullptr;
    dlclose(library_);
}

void XConnectionWatch::watch(SDL_Window* window, LostHandler on_lost, void* data)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    Handlers::set_exit_handler = reinterpret_cast<Handlers::SetExitHandler>(dlsym(library, "XSetIOErrorExitHandler"));
    Handlers::set_io_error_handler =
        reinterpret_cast<Handlers::SetIoErrorHandler>(dlsym(library, "XSetIOErrorHandler"));
    Handlers::set_error_handler = reinterpret_cast<Handlers::SetErrorHandler>(dlsym(library, "XSetErrorHandler"));
    if (!Handlers::set_exit_handler || !Handlers::set_io_error_handler || !Handlers::set_error_handler) {
        dlclose(library);
        return;
    }
    library_ = library;
    display_ = info.info.x11.display;
    on_lost_ = on_lost;
    data_ = data;
    Handlers::active = this;
    Handlers::previous_io_error_handler = Handlers::set_io_error_handler(Handlers::connection_failed);
    Handlers::previous_error_handler = Handlers::set_error_handler(Handlers::request_failed);
    Handlers::set_exit_handler(info.info.x11.display, Handlers::connection_broke, this);
}

#else

XConnectionWatch::~XConnectionWatch() = default;
void XConnectionWatch::watch(SDL_Window*, LostHandler, void*) {}

#endif

}  // namespace korvestan
