// The desktop window device, on SDL2 under X11 or Wayland.
//  - opens only where a desktop session is; with none it gives null and says nothing;
//  - one window titled KORVESTAN: 640 x 480 at the largest whole scale that fits the
//    usable desktop, nearest-neighbour, sharp on HiDPI, black bars at other shapes;
//  - Alt+Enter toggles desktop fullscreen and Ctrl+F5 saves the shown screen as
//    korvestan-NNN.png in the current folder, never over a file; the program sees neither;
//  - keys without a character through the shared key table, also the keypad's with
//    NumLock off and keypad Enter; Ctrl+letter as 1 to 26;
//  - characters from SDL's text input as code page 437, so each arrives once, from any
//    key and layout that types it; those with no code page 437 code are dropped;
//  - held keys repeat as the desktop repeats them; keys keep the order they were typed;
//  - the close button (and SIGINT/SIGTERM, which SDL turns into a quit) queues Esc;
//  - a broken X connection or a reset renderer gives device_lost, after which nothing
//    more is sent to the display;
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
#include <unistd.h>
#include <vector>

#include "display/device.h"
#include "display/key_table.h"
#include "display/png_snapshot.h"

namespace korvestan {

namespace {

constexpr std::uint8_t escape_code = 27;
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
// SDL down, which gives the desktop back its video mode and signal handlers.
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

// Xlib ends the process when its connection breaks, unless a handler for that
// connection returns instead (libX11 1.7 and later); every later call on it then
// fails quietly, and the device can report the loss. SDL also holds a second
// connection of its own, out of reach: should that one break first, the process
// ends here, as Xlib would end it, but saying why. The functions are looked up in the
// libX11 that SDL has loaded, so nothing here links against X itself. A request that
// fails (a window destroyed under the device) still ends the process the way Xlib
// does: the OpenGL driver does not survive going on after one.
class XConnectionWatch {
public:
    using LostHandler = void (*)(void* data);

    XConnectionWatch() = default;
    XConnectionWatch(const XConnectionWatch&) = delete;
    XConnectionWatch& operator=(const XConnectionWatch&) = delete;
    ~XConnectionWatch()
    {
        if (!library_) return;
        if (!broken_) set_exit_handler_(display_, nullptr, nullptr);
        set_io_error_handler_(previous_io_error_handler_);
        active_ = nullptr;
        dlclose(library_);
    }

    void watch([[maybe_unused]] SDL_Window* window, [[maybe_unused]] LostHandler on_lost,
               [[maybe_unused]] void* data)
    {
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library) return;
        set_exit_handler_ = reinterpret_cast<SetExitHandler>(dlsym(library, "XSetIOErrorExitHandler"));
        set_io_error_handler_ = reinterpret_cast<SetIoErrorHandler>(dlsym(library, "XSetIOErrorHandler"));
        if (!set_exit_handler_ || !set_io_error_handler_) {
            dlclose(library);
            return;
        }
        library_ = library;
        display_ = info.info.x11.display;
        on_lost_ = on_lost;
        data_ = data;
        active_ = this;
        previous_io_error_handler_ = set_io_error_handler_(connection_failed);
        set_exit_handler_(display_, connection_broke, this);
#endif
    }

private:
    using IoErrorHandler = int (*)(Display*);
    using ExitHandler = void (*)(Display*, void* data);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    using SetExitHandler = void (*)(Display*, ExitHandler, void* data);

    // Xlib calls this first, for every connection of the process.
    static int connection_failed(Display* display)
    {
        if (!active_ || display == active_->display_) return 0;  // its exit handler returns
        active_->broken_ = true;
        active_->on_lost_(active_->data_);  // so that nothing more is sent to the display
        std::fputs(display_lost_message, stderr);
        std::exit(1);
    }
    static void connection_broke(Display*, void* data)
    {
        auto* self = static_cast<XConnectionWatch*>(data);
        self->broken_ = true;
        self->on_lost_(self->data_);
    }

    static inline XConnectionWatch* active_ = nullptr;
    void* library_ = nullptr;
    Display* display_ = nullptr;
    SetExitHandler set_exit_handler_ = nullptr;
    SetIoErrorHandler set_io_error_handler_ = nullptr;
    IoErrorHandler previous_io_error_handler_ = nullptr;
    LostHandler on_lost_ = nullptr;
    void* data_ = nullptr;
    bool broken_ = false;
};

// The desktop sessions that may be here. Asking SDL for one that is absent is not
// always quiet (the Wayland client library complains on standard error), so only
// those whose environment is set are tried. An explicit SDL_VIDEODRIVER still wins.
std::string desktop_video_drivers()
{
    const auto is_set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    std::string drivers;
    if (is_set("DISPLAY")) drivers = "x11";
    if (is_set("WAYLAND_DISPLAY") || is_set("WAYLAND_SOCKET")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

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

// The named key that a key-down stands for. The keypad's digits and point are
// navigation keys only with NumLock off; with it on they type, through text input.
std::optional<NamedKey> named_key_for(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_UP: return NamedKey::up;
    case SDLK_DOWN: return NamedKey::down;
    case SDLK_LEFT: return NamedKey::left;
    case SDLK_RIGHT: return NamedKey::right;
    case SDLK_HOME: return NamedKey::home;
    case SDLK_END: return NamedKey::end;
    case SDLK_PAGEUP: return NamedKey::page_up;
    case SDLK_PAGEDOWN: return NamedKey::page_down;
    case SDLK_INSERT: return NamedKey::insert;
    case SDLK_DELETE: return NamedKey::delete_key;
    case SDLK_F1: return NamedKey::f1;
    case SDLK_F2: return NamedKey::f2;
    case SDLK_F3: return NamedKey::f3;
    case SDLK_F4: return NamedKey::f4;
    case SDLK_F5: return NamedKey::f5;
    case SDLK_F6: return NamedKey::f6;
    case SDLK_F7: return NamedKey::f7;
    case SDLK_F8: return NamedKey::f8;
    case SDLK_F9: return NamedKey::f9;
    case SDLK_F10: return NamedKey::f10;
    case SDLK_F11: return NamedKey::f11;
    case SDLK_F12: return NamedKey::f12;
    case SDLK_ESCAPE: return NamedKey::escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return NamedKey::enter;
    case SDLK_BACKSPACE: return NamedKey::backspace;
    case SDLK_TAB: return NamedKey::tab;
    default: break;
    }
    if (key.mod & KMOD_NUM) return std::nullopt;
    switch (key.sym) {
    case SDLK_KP_8: return NamedKey::up;
    case SDLK_KP_2: return NamedKey::down;
    case SDLK_KP_4: return NamedKey::left;
    case SDLK_KP_6: return NamedKey::right;
    case SDLK_KP_7: return NamedKey::home;
    case SDLK_KP_1: return NamedKey::end;
    case SDLK_KP_9: return NamedKey::page_up;
    case SDLK_KP_3: return NamedKey::page_down;
    case SDLK_KP_0: return NamedKey::insert;
    case SDLK_KP_PERIOD: return NamedKey::delete_key;
    default: return std::nullopt;
    }
}

// Ctrl+letter: the letter by the layout where it is a Latin one, else by its place.
std::optional<std::uint8_t> control_code_of(const SDL_Keysym& key)
{
    if (!(key.mod & KMOD_CTRL) || (key.mod & KMOD_ALT)) return std::nullopt;
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return control_code_for(static_cast<char>(key.sym));
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return control_code_for(static_cast<char>('a' + (key.scancode - SDL_SCANCODE_A)));
    return std::nullopt;
}

// Typed text is UTF-8; a malformed sequence is skipped a byte at a time.
void push_typed_text(const char* text, KeyQueue& keys)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char lead = *p;
        const int length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (p[i] & 0x3F);
        if (length == 0 || i < length) {
            ++p;
            continue;
        }
        p += length;
        // Control characters come as named keys; an input method's copy would double them.
        if (c < 0x20 || c == 0x7F) continue;
        if (const auto code = cp437_from_unicode(c)) keys.push(*code);
    }
}

void push_code(PcKeyCode code, KeyQueue& keys)
{
    if (code.extended)
        keys.push_extended(code.code);
    else
        keys.push(code.code);
}

IntRect clipped_to_screen(const IntRect& r)
{
    const IntRect clipped{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, Screen::width),
                          std::min(r.bottom, Screen::height)};
    return clipped.is_empty() ? IntRect{} : clipped;
}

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
        while (keys.empty() && !lost()) {
            SDL_Event event;
            if (!SDL_WaitEvent(&event)) {
                failed_ = true;
                break;
            }
            // Whatever else is already waiting joins this batch, so a burst is one wait.
            bool needs_repaint = false;
            do
                handle(event, keys, needs_repaint);
            while (SDL_PollEvent(&event));
            if (needs_repaint) repaint();
        }
        return lost() ? Wait::device_lost : Wait::keys_ready;
    }

private:
    WindowDevice() = default;

    // display_lost_: the connection is gone; failed_: the renderer or SDL failed us.
    bool lost() const { return display_lost_ || failed_; }

    static void on_display_lost(void* data)
    {
        auto* self = static_cast<WindowDevice*>(data);
        self->display_lost_ = true;
        // Wakes a wait that is blocked in SDL.
        SDL_Event wake{};
        wake.type = self->wake_event_;
        SDL_PushEvent(&wake);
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
        switch (event.type) {
        case SDL_KEYDOWN: handle_key(event.key, keys, needs_repaint); break;
        case SDL_TEXTINPUT: push_typed_text(event.text.text, keys); break;
        case SDL_QUIT: keys.push(escape_code); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: keys.push(escape_code); break;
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

    void handle_key(const SDL_KeyboardEvent& event, KeyQueue& keys, bool& needs_repaint)
    {
        const SDL_Keysym& key = event.keysym;
        const bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
        if (enter && (key.mod & KMOD_ALT)) {
            if (!event.repeat) {
                toggle_fullscreen();
                needs_repaint = true;
            }
            return;
        }
        if (key.sym == SDLK_F5 && (key.mod & KMOD_CTRL)) {
            if (!event.repeat) save_snapshot();
            return;
        }
        if (const auto control = control_code_of(key)) {
            keys.push(*control);
            return;
        }
        if (const auto named = named_key_for(key)) push_code(pc_code_for(*named), keys);
    }

    void toggle_fullscreen()
    {
        const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void save_snapshot() { save_screen_under_new_name(shown_, next_snapshot_); }

    SdlVideo video_;
    XConnectionWatch watch_;
    WindowHandle window_;
    RendererHandle renderer_;
    TextureHandle texture_;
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
    const std::string drivers = desktop_video_drivers();
    if (drivers.empty()) return nullptr;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
    // The close button is a key for the program, not the end of SDL's event loop.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");

    std::unique_ptr<WindowDevice> device{new WindowDevice};
    if (!device->video_.start()) return nullptr;
    // Without a desktop SDL may settle for a video driver that shows nothing.
    if (!is_desktop_driver(SDL_GetCurrentVideoDriver())) return nullptr;

    const auto failed = [] {
        std::fprintf(stderr, "korvestan: cannot open the window: %s\n", SDL_GetError());
        return nullptr;
    };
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
