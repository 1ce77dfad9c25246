// The desktop window device, on SDL2 under X11 or Wayland.
//  - opens only where a desktop session is; with none it gives null and says nothing;
//    a session that is named but does not answer (in time) is told on standard error;
//  - one window titled KORVESTAN: 640 x 480 at the largest whole scale that fits the
//    usable desktop, nearest-neighbour, sharp on HiDPI, black bars at other shapes;
//  - Alt+Enter toggles desktop fullscreen and Ctrl+F5 saves the shown screen as
//    korvestan-NNN.png in the current folder, never over a file; the program sees neither;
//  - keys as window_keys.h translates them; held keys repeat as the desktop repeats
//    them; keys keep the order they were typed;
//  - takes from SDL's queue only the events whose codes fit in the key queue: the rest
//    wait in SDL, so however far the program falls behind no key is lost;
//  - the close button queues Esc; a termination signal ends the wait (terminated);
//  - a broken X or Wayland connection or a reset renderer gives device_lost, after which
//    nothing more is sent to the display;
//  - present uploads only the changed rectangle (everything after a palette change) and
//    the window repaints on expose and resize; waiting blocks in SDL, with no timer.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "core/escape_code.h"
#include "devices/device.h"
#include "library/png_snapshot.h"
#include "devices/window/window_keys.h"
#include "devices/window/window_session.h"
#include "devices/window/window_wake.h"
#include "devices/window/window_x11_watch.h"
#include "os/termination.h"

namespace korvestan {

void keep_xkb_layout_guard();  // window_xkb_guard.cpp

namespace {

constexpr IntRect whole_screen{0, 0, Screen::width, Screen::height};

template <auto destroy>
struct Destroyer {
    template <typename T>
    void operator()(T* object) const { destroy(object); }
};
using WindowHandle = std::unique_ptr<SDL_Window, Destroyer<SDL_DestroyWindow>>;
using RendererHandle = std::unique_ptr<SDL_Renderer, Destroyer<SDL_DestroyRenderer>>;
using TextureHandle = std::unique_ptr<SDL_Texture, Destroyer<SDL_DestroyTexture>>;

// SDL's video subsystem, held for the device's life. The last holder to let go shuts
// SDL down, which gives the desktop back its video mode.
class SdlVideo {
public:
    SdlVideo() = default;
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo()
    {
        if (!held_) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(0) == 0) SDL_Quit();
    }

    bool start()
    {
        // SDL would go on using the lost connection, and a window on it never appears.
        if (abandoned_) return false;
        held_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!held_ && SDL_WasInit(0) == 0) SDL_Quit();
        return held_;
    }
    // With the display gone, shutting down would only talk to a dead connection.
    void abandon()
    {
        held_ = false;
        abandoned_ = true;
    }

private:
    static inline bool abandoned_ = false;
    bool held_ = false;
};

bool is_desktop_driver(const char* name)
{
    return name && (std::strcmp(name, "x11") == 0 || std::strcmp(name, "wayland") == 0);
}

// The largest whole scale at which the screen fits the desktop's usable area.
int window_scale()
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return std::max(1, std::min(usable.w / Screen::width, usable.h / Screen::height));
}

IntRect clipped_to_screen(const IntRect& r)
{
    const IntRect clipped{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, Screen::width),
                          std::min(r.bottom, Screen::height)};
    return clipped.is_empty() ? IntRect{} : clipped;
}

bool is_fullscreen_toggle(const SDL_Keysym& key)
{
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT);
}
bool is_snapshot_key(const SDL_Keysym& key) { return key.sym == SDLK_F5 && (key.mod & KMOD_CTRL); }

// The codes an event gives the program; the window's own shortcuts give none.
KeyCodes codes_of(const SDL_Event& event)
{
    KeyCodes codes;
    switch (event.type) {
    case SDL_KEYDOWN:
        if (is_fullscreen_toggle(event.key.keysym) || is_snapshot_key(event.key.keysym)) break;
        return codes_for_key(event.key.keysym);
    case SDL_TEXTINPUT: return codes_for_text({event.text.text, ::strnlen(event.text.text, sizeof event.text.text)});
    case SDL_QUIT: codes.push(escape_code); break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) codes.push(escape_code);
        break;
    default: break;
    }
    return codes;
}

// SDL tells of a Wayland connection that broke (the compositor gone) only with a quit,
// as it tells of the close button; the connection's own error tells them apart. Looked
// up in the libwayland-client that SDL has loaded; nothing under X11.
class WaylandConnection {
public:
    void watch(SDL_Window* window)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
        void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library) return;
        get_error_ = reinterpret_cast<GetError>(dlsym(library, "wl_display_get_error"));
        dlclose(library);  // SDL keeps it loaded
        display_ = info.info.wl.display;
    }
    bool broken() const { return display_ && get_error_ && get_error_(display_) != 0; }

private:
    using GetError = int (*)(wl_display*);
    wl_display* display_ = nullptr;
    GetError get_error_ = nullptr;
};

class WindowDevice final : public DisplayDevice {
public:
    static std::unique_ptr<WindowDevice> open();

    ~WindowDevice() override
    {
        if (!display_lost_) return;
        // Leave SDL's objects be: freeing them would talk to a connection that is gone.
        (void)texture_.release();
        (void)renderer_.release();
        (void)window_.release();
        video_.abandon();
    }

    void present(const Screen& screen, const IntRect& changed) override
    {
        if (lost()) return;
        IntRect area = clipped_to_screen(changed);
        // What the window showed before the first present was not this screen.
        if (!presented_ || screen.palette != shown_.palette) area = whole_screen;
        presented_ = true;
        if (area.is_empty()) return;
        if (!upload(screen, area)) return;
        repaint();
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        for (;;) {
            if (termination_signal() != 0) return Wait::terminated;
            if (lost()) return Wait::device_lost;
            bool needs_repaint = false;
            take_events(keys, needs_repaint);
            if (needs_repaint) repaint();
            if (termination_signal() != 0) return Wait::terminated;
            if (lost()) return Wait::device_lost;
            if (!keys.empty()) return Wait::keys_ready;
            // Blocks until SDL has an event, and leaves it in SDL's queue.
            if (!SDL_WaitEvent(nullptr)) failed_ = true;
        }
    }

private:
    WindowDevice() = default;

    // display_lost_: the connection is gone; failed_: the renderer or SDL failed us.
    bool lost() const { return display_lost_ || failed_; }

    static void on_display_lost(void* data, bool process_ends)
    {
        auto* self = static_cast<WindowDevice*>(data);
        self->display_lost_ = true;
        if (process_ends) return;
        // Wakes a wait that is blocked in SDL.
        SDL_Event wake{};
        wake.type = self->wake_event_;
        SDL_PushEvent(&wake);
    }

    // Takes from SDL's queue, in order, every event up to the first whose codes do not
    // fit in `keys`; that one and all after it stay in SDL for the next wait. Events that
    // give no codes (the window's own) are taken as they come.
    void take_events(KeyQueue& keys, bool& needs_repaint)
    {
        SDL_PumpEvents();
        std::array<SDL_Event, 64> batch;
        for (;;) {
            const int seen =
                SDL_PeepEvents(batch.data(), static_cast<int>(batch.size()), SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            if (seen <= 0) return;
            std::size_t room = keys.free_space();
            int fitting = 0;
            for (; fitting < seen; ++fitting) {
                const std::size_t needed = codes_of(batch[fitting]).count;
                if (needed > room) break;
                room -= needed;
            }
            if (fitting == 0) return;
            // Only this thread takes from the queue, so these are the events just seen.
            const int taken = SDL_PeepEvents(batch.data(), fitting, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            for (int i = 0; i < taken; ++i) handle(batch[i], keys, needs_repaint);
            if (fitting < seen || lost()) return;
        }
    }

    // Converts `area` of the screen to the texture's format and uploads just that.
    bool upload(const Screen& screen, const IntRect& area)
    {
        std::array<Uint32, 16> argb;
        for (std::size_t i = 0; i < argb.size(); ++i) {
            const Rgb& c = screen.palette[i];
            argb[i] = 0xFF000000u | Uint32{c.r} << 16 | Uint32{c.g} << 8 | Uint32{c.b};
        }
        const int width = area.width();
        Uint32* out = pixels_.data();
        for (int y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* row = screen.row(y) + area.left;
            std::memcpy(shown_.row_for_writing(y) + area.left, row, static_cast<std::size_t>(width));
            for (int x = 0; x < width; ++x) *out++ = argb[row[x] & 0x0F];
        }
        shown_.palette = screen.palette;
        const SDL_Rect rect{area.left, area.top, width, area.height()};
        if (SDL_UpdateTexture(texture_.get(), &rect, pixels_.data(), width * static_cast<int>(sizeof(Uint32))) != 0)
            failed_ = true;
        return !failed_;
    }

    void repaint()
    {
        if (lost()) return;
        SDL_Renderer* renderer = renderer_.get();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        if (SDL_RenderClear(renderer) != 0 || SDL_RenderCopy(renderer, texture_.get(), nullptr, nullptr) != 0) {
            failed_ = true;
            return;
        }
        SDL_RenderPresent(renderer);
    }

    void handle(const SDL_Event& event, KeyQueue& keys, bool& needs_repaint)
    {
        if (event.type == SDL_QUIT && wayland_.broken()) {
            display_lost_ = true;
            return;
        }
        const KeyCodes codes = codes_of(event);
        for (std::size_t i = 0; i < codes.count; ++i) keys.push(codes.codes[i]);
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.repeat) break;
            if (is_fullscreen_toggle(event.key.keysym)) {
                toggle_fullscreen();
                needs_repaint = true;
            } else if (is_snapshot_key(event.key.keysym)) {
                save_screen_under_new_name(shown_, next_snapshot_);
            }
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED: needs_repaint = true; break;
            default: break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET: needs_repaint = true; break;
        case SDL_RENDER_DEVICE_RESET: failed_ = true; break;
        default: break;
        }
    }

    void toggle_fullscreen()
    {
        const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    SdlVideo video_;
    XConnectionWatch watch_;
    WaylandConnection wayland_;
    WindowHandle window_;
    RendererHandle renderer_;
    TextureHandle texture_;
    TerminationWake termination_wake_;  // last: its thread ends before the rest goes
    Uint32 wake_event_ = 0;
    bool display_lost_ = false;
    bool failed_ = false;
    bool presented_ = false;
    int next_snapshot_ = 1;
    Screen shown_;  // a copy of what the window shows, for snapshots
    std::vector<Uint32> pixels_ = std::vector<Uint32>(Screen::width * Screen::height);
};

std::unique_ptr<WindowDevice> WindowDevice::open()
{
    const std::optional<std::string> drivers = answering_desktop_drivers();
    if (!drivers) return nullptr;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers->c_str(), SDL_HINT_DEFAULT);
    // Termination signals are the program's own (os/termination.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The close button is a key for the program, not the end of SDL's event loop.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (drivers->find("wayland") != std::string::npos) {
        choose_wayland_decorations();
        keep_xkb_layout_guard();
    }

    std::unique_ptr<WindowDevice> device{new WindowDevice};
    const auto failed = [] {
        std::fprintf(stderr, "korvestan: cannot open the window: %s\n", SDL_GetError());
        return nullptr;
    };
    if (!device->video_.start()) return failed();
    // Without a desktop SDL may settle for a video driver that shows nothing.
    if (!is_desktop_driver(SDL_GetCurrentVideoDriver())) return nullptr;

    // Hidden until the renderer is there: an OpenGL renderer makes SDL create the
    // window anew, and the desktop would see one window come and go before the real one.
    const int scale = window_scale();
    device->window_.reset(SDL_CreateWindow(
        "KORVESTAN", SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0), Screen::width * scale,
        Screen::height * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!device->window_) return failed();
    SDL_SetWindowMinimumSize(device->window_.get(), Screen::width, Screen::height);

    device->renderer_.reset(SDL_CreateRenderer(device->window_.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!device->renderer_)
        device->renderer_.reset(SDL_CreateRenderer(device->window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!device->renderer_) return failed();
    SDL_Renderer* renderer = device->renderer_.get();
    // Whole multiples of 640 x 480 only, centred, with black around.
    if (SDL_RenderSetLogicalSize(renderer, Screen::width, Screen::height) != 0 ||
        SDL_RenderSetIntegerScale(renderer, SDL_TRUE) != 0)
        return failed();

    device->texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             Screen::width, Screen::height));
    if (!device->texture_) return failed();
    SDL_SetTextureScaleMode(device->texture_.get(), SDL_ScaleModeNearest);

    // Only keys, text and the window's own events wake a wait.
    for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_KEYUP,
                        SDL_TEXTEDITING, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION, SDL_MULTIGESTURE,
                        SDL_DOLLARGESTURE, SDL_DOLLARRECORD, SDL_CLIPBOARDUPDATE, SDL_DROPFILE, SDL_DROPTEXT,
                        SDL_DROPBEGIN, SDL_DROPCOMPLETE, SDL_KEYMAPCHANGED})
        SDL_EventState(type, SDL_IGNORE);
    SDL_StartTextInput();

    device->wake_event_ = SDL_RegisterEvents(1);
    if (device->wake_event_ == static_cast<Uint32>(-1)) device->wake_event_ = SDL_USEREVENT;
    device->watch_.watch(device->window_.get(), on_display_lost, device.get());
    device->wayland_.watch(device->window_.get());
    device->termination_wake_.start(device->wake_event_);

    SDL_ShowWindow(device->window_.get());
    // Black until the first present, rather than whatever the desktop had there.
    device->upload(device->shown_, whole_screen);
    device->repaint();
    if (device->lost()) return failed();
    return device;
}

}  // namespace

std::unique_ptr<DisplayDevice> open_window_device() { return WindowDevice::open(); }

}  // namespace korvestan
