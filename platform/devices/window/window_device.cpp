// The desktop window device, on SDL2 under X11 or Wayland.
//  - opens only where a desktop session is; with none it gives null and says nothing
//    (the library tells why no device opened);
//    a session that is named but does not answer (in time) is told on standard error;
//  - one window titled KORVESTAN ("sketch.korvestan — KORVESTAN" with a drawing open),
//    right in any locale, of class korvestan, with the icon the build draws:
//    640 x 480 at the largest whole scale at which it fits the usable desktop with the
//    window manager's frame, nearest-neighbour, sharp on HiDPI, black bars at other shapes;
//    not smaller than 640 x 480 (the minimum size is in the size hints), and where it
//    is made smaller all the same (no window manager, a tiling one) the whole screen
//    shows in it reduced, black bars beside;
//  - Alt+Enter toggles full screen: the largest whole scale that fills 90% of the screen,
//    else fitted, reduced smoothly from the next whole scale; under an X window manager
//    it toggles the manager's own state, so it follows full screen made by the manager;
//    where no window manager runs, the window itself covers the screen and goes back
//    to its place;
//  - Ctrl+F5 asks the library to save the screen (save_asked); the program sees neither
//    key; a message (where the picture went) shows in the title for a few seconds;
//  - Ctrl+Z asks the library to take back the last key (undo_asked), Ctrl+Y and
//    Ctrl+Shift+Z to give it back (redo_asked), also as they repeat while held, but
//    the repeats that came before the last frame was shown count as that frame; the
//    program sees none of them;
//  - keys as window_keys.h translates them (Shift+arrow: ten arrows); held keys repeat
//    as the desktop repeats them; keys keep the order they were typed;
//  - the left button held (a touch, which SDL passes on as the mouse) reports the
//    screen pixel under it (pointer_moved) through the scale and the black bars, held at
//    the screen's edge beyond it; a press and every move while held, one report for
//    the moves that came together, after the keys typed before it and before those
//    typed after it; moves with no button held are dropped before they wake a wait;
//  - takes from SDL's queue only the events whose codes fit in the key queue: the rest
//    wait in SDL, so however far the program falls behind no key is lost;
//  - the close button queues Esc; a termination signal ends the wait (terminated);
//  - a broken X or Wayland connection or a reset renderer gives device_lost, after which
//    nothing more is sent to the display;
//  - present uploads only the changed rectangle (everything after a palette change) and
//    the window repaints on expose and resize; with SDL's software renderer (an X
//    server without a GPU, window_renderer.h) only that rectangle is drawn again;
//    waiting blocks in SDL, with no timer (but for taking a message away);
//  - a Wayland compositor without a keyboard is refused before SDL starts.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/escape_code.h"
#include "core/escaped_text.h"
#include "core/palette_pixels.h"
#include "devices/device.h"
#include "devices/present_tracker.h"
#include "devices/window/window_fit.h"
#include "devices/window/window_keys.h"
#include "devices/window/window_manager.h"
#include "devices/window/window_renderer.h"
#include "devices/window/window_session.h"
#include "devices/window/window_title.h"
#include "devices/window/window_wake.h"
#include "devices/window/window_x11_watch.h"
#include "os/poll_deadline.h"
#include "os/termination.h"

// The icon the build draws, built into the program itself (packaging/, window_icon.cpp).
// Weak: a test or benchmark on this device has none, and the desktop's default shows.
extern const int korvestan_window_icon_size __attribute__((weak));
extern const unsigned char korvestan_window_icon_rgba[] __attribute__((weak));

namespace korvestan {

void keep_xkb_layout_guard();  // window_xkb_guard.cpp

namespace {

constexpr IntRect whole_screen{0, 0, Screen::width, Screen::height};
constexpr const char* title = "KORVESTAN";
constexpr auto message_time = std::chrono::seconds(4);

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

void set_window_icon(SDL_Window* window)
{
    if (&korvestan_window_icon_size == nullptr || &korvestan_window_icon_rgba == nullptr) return;
    const int size = korvestan_window_icon_size;
    // SDL copies the pixels and changes none of them.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(korvestan_window_icon_rgba),
                                                           size, size, 32, size * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool is_desktop_driver(const char* name)
{
    return name && (std::strcmp(name, "x11") == 0 || std::strcmp(name, "wayland") == 0);
}

// The largest whole scale at which the window, with the frame the window manager
// puts around it, fits the desktop's usable area.
int window_scale(int frame_width, int frame_height)
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return window_scale_for(usable.w, usable.h, frame_width, frame_height);
}

bool is_fullscreen_toggle(const SDL_Keysym& key)
{
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT);
}
bool is_snapshot_key(const SDL_Keysym& key) { return key.sym == SDLK_F5 && (key.mod & KMOD_CTRL); }

// Where the left button is pressed, or held in a move; nothing for any other event.
std::optional<SDL_Point> pointer_held_at(const SDL_Event& event)
{
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
        return SDL_Point{event.button.x, event.button.y};
    if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK) != 0)
        return SDL_Point{event.motion.x, event.motion.y};
    return std::nullopt;
}

// Moves with the left button up mean nothing here: kept out of SDL's queue, they wake no wait.
int SDLCALL drop_idle_moves(void* /*unused*/, SDL_Event* event)
{
    return event->type != SDL_MOUSEMOTION || (event->motion.state & SDL_BUTTON_LMASK) != 0;
}
bool asks_for_save(const SDL_Event& event)
{
    return event.type == SDL_KEYDOWN && !event.key.repeat && is_snapshot_key(event.key.keysym);
}
// Undo and redo repeat while held, as keys do.
std::optional<EditKey> edit_asked_by(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN) return std::nullopt;
    return edit_key_for(event.key.keysym);
}

// The codes an event gives the program; the window's own shortcuts give none.
KeyCodes codes_of(const SDL_Event& event)
{
    KeyCodes codes;
    switch (event.type) {
    case SDL_KEYDOWN:
        if (is_fullscreen_toggle(event.key.keysym) || is_snapshot_key(event.key.keysym) || edit_asked_by(event)) break;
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
        (void)scaled_.release();
        (void)texture_.release();
        (void)renderer_.release();
        (void)window_.release();
        video_.abandon();
    }

    void present(const Screen& screen, const IntRect& changed) override
    {
        if (lost()) return;
        show(screen, changed);
        note_events_before_frame();
    }

    IntPoint pointer_pixel() const override { return pointer_pixel_; }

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
            if (save_asked_) {
                save_asked_ = false;
                return Wait::save_asked;
            }
            if (pointer_at_) {
                pointer_pixel_ = pixel_under(*std::exchange(pointer_at_, std::nullopt));
                return Wait::pointer_moved;
            }
            if (const std::optional<EditKey> edit = std::exchange(edit_asked_, std::nullopt))
                return *edit == EditKey::undo ? Wait::undo_asked : Wait::redo_asked;
            if (!keys.empty()) return Wait::keys_ready;
            wait_for_event();
        }
    }

    // An empty text gives the title back at once.
    void show_message(std::string_view text) override
    {
        if (lost()) return;
        if (text.empty()) {
            if (message_shown_) set_window_title(window_.get(), own_title_);
            message_shown_ = false;
            return;
        }
        set_window_title(window_.get(), std::string(title) + " \u2014 " + std::string(text));
        message_until_ = std::chrono::steady_clock::now() + message_time;
        message_shown_ = true;
    }

    void show_drawing_name(std::string_view name) override
    {
        own_title_ = std::string(name) + " \u2014 " + title;
        if (lost() || message_shown_) return;
        set_window_title(window_.get(), own_title_);
    }

private:
    WindowDevice() = default;

    // Blocks until SDL has an event, and leaves it in SDL's queue; while a message is in
    // the title, only until it is time to take it away.
    void wait_for_event()
    {
        if (!message_shown_) {
            if (!SDL_WaitEvent(nullptr)) failed_ = true;
            return;
        }
        const int left_ms = poll_timeout_until(message_until_);
        if (left_ms > 0 && SDL_WaitEventTimeout(nullptr, left_ms)) return;
        if (std::chrono::steady_clock::now() < message_until_) return;
        set_window_title(window_.get(), own_title_);
        message_shown_ = false;
    }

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
            bool save_seen = false;
            bool pointer_seen = pointer_at_.has_value();
            for (; fitting < seen && !save_seen; ++fitting) {
                const SDL_Event& event = batch[fitting];
                const std::size_t needed = codes_of(event).count;
                if (needed > room) break;
                // The keys after the pointer wait in SDL until the pen has been steered.
                if (pointer_seen && (needed > 0 || event.type == SDL_KEYDOWN)) break;
                room -= needed;
                // The keys after a save, an undo or a redo wait in SDL until it is done.
                save_seen = asks_for_save(event) || edit_asked_by(event);
                pointer_seen = pointer_seen || pointer_held_at(event);
            }
            if (fitting == 0) return;
            // Only this thread takes from the queue, so these are the events just seen.
            const int taken = SDL_PeepEvents(batch.data(), fitting, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            for (int i = 0; i < taken; ++i) handle(batch[i], keys, needs_repaint);
            if (fitting < seen || lost() || save_asked_ || edit_asked_) return;
        }
    }

    void show(const Screen& screen, const IntRect& changed)
    {
        const IntRect area = tracker_.next(screen, changed).rect;
        if (area.is_empty()) return;
        if (!upload(screen, area)) return;
        if (keeps_picture_)
            repaint_area(area);
        else
            repaint();
    }

    // A held Ctrl+Z repeats faster than a long drawing draws again: the repeats that came
    // while the frame was being made asked for an undo that was not yet shown, and count
    // once, as the undo now shown. They are the events in SDL's queue once it is shown.
    void note_events_before_frame()
    {
        SDL_PumpEvents();
        events_before_frame_ = std::max(0, SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT));
    }

    // Converts `area` of the screen to the texture's format and uploads just that.
    bool upload(const Screen& screen, const IntRect& area)
    {
        const std::array<std::uint32_t, 16> argb = palette_pixels(screen.palette, PixelOrder::argb_word);
        const int width = area.width();
        Uint32* out = pixels_.data();
        for (int y = area.top; y < area.bottom; ++y, out += width)
            colour_numbers_to_pixels(screen.row(y) + area.left, width, argb, out);
        const SDL_Rect rect{area.left, area.top, width, area.height()};
        if (SDL_UpdateTexture(texture_.get(), &rect, pixels_.data(), width * static_cast<int>(sizeof(Uint32))) != 0)
            failed_ = true;
        return !failed_;
    }

    // Where the screen goes in the window as it is now; nothing when the window is lost
    // or cannot say its size.
    std::optional<ScreenPlace> current_place()
    {
        if (lost()) return std::nullopt;
        int width = 0, height = 0;
        if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) {
            failed_ = true;
            return std::nullopt;
        }
        return place_screen(width, height, fullscreen());
    }

    void repaint()
    {
        const std::optional<ScreenPlace> found = current_place();
        if (!found) return;
        const ScreenPlace& place = *found;
        SDL_Renderer* renderer = renderer_.get();
        const SDL_Rect to{place.left, place.top, place.width, place.height};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        if (SDL_RenderClear(renderer) != 0 || SDL_RenderCopy(renderer, picture(place), nullptr, &to) != 0) {
            failed_ = true;
            return;
        }
        SDL_RenderPresent(renderer);
    }

    // Draws just `area` of the screen again where the last repaint put it, where what
    // was drawn stays drawn (SDL's software renderer draws into the window's own pixels).
    void repaint_area(const IntRect& area)
    {
        const std::optional<ScreenPlace> found = current_place();
        if (!found) return;
        const ScreenPlace& place = *found;
        SDL_Renderer* renderer = renderer_.get();
        if (!place.is_whole()) {
            repaint();
            return;
        }
        const int scale = place.whole_scale;
        const SDL_Rect from{area.left, area.top, area.width(), area.height()};
        const SDL_Rect to{place.left + area.left * scale, place.top + area.top * scale, area.width() * scale,
                          area.height() * scale};
        if (SDL_RenderCopy(renderer, texture_.get(), &from, &to) != 0) {
            failed_ = true;
            return;
        }
        SDL_RenderPresent(renderer);
    }

    // At a whole scale the screen's texture, stretched sharp; else the screen drawn
    // sharp at the whole scale into a texture that then goes smoothly into its place.
    SDL_Texture* picture(const ScreenPlace& place)
    {
        if (place.is_whole()) return texture_.get();
        SDL_Renderer* renderer = renderer_.get();
        if (!scaled_ || scaled_scale_ != place.whole_scale) {
            scaled_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                            Screen::width * place.whole_scale, Screen::height * place.whole_scale));
            scaled_scale_ = place.whole_scale;
            if (!scaled_) return texture_.get();  // no target textures here: sharp, at the place's size
            SDL_SetTextureScaleMode(scaled_.get(), SDL_ScaleModeLinear);
        }
        if (SDL_SetRenderTarget(renderer, scaled_.get()) != 0) return texture_.get();
        SDL_RenderCopy(renderer, texture_.get(), nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        return scaled_.get();
    }

    void handle(const SDL_Event& event, KeyQueue& keys, bool& needs_repaint)
    {
        if (event.type == SDL_QUIT && wayland_.broken()) {
            display_lost_ = true;
            return;
        }
        const KeyCodes codes = typed_twice(event) ? KeyCodes{} : codes_of(event);
        for (std::size_t i = 0; i < codes.count; ++i) keys.push(codes.codes[i]);
        if (event.type == SDL_KEYDOWN) typed_by_key_ = keypad_character_of(event.key.keysym);
        const bool before_frame = events_before_frame_ > 0;
        if (before_frame) --events_before_frame_;
        if (const std::optional<EditKey> edit = edit_asked_by(event); edit && !(before_frame && event.key.repeat))
            edit_asked_ = edit;
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.repeat) break;
            if (is_fullscreen_toggle(event.key.keysym)) {
                toggle_fullscreen();
                needs_repaint = true;
            } else if (is_snapshot_key(event.key.keysym)) {
                save_asked_ = true;
            }
            break;
        case SDL_WINDOWEVENT:
            fit_with_frame();
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED: needs_repaint = true; break;
            default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEMOTION:
            if (const auto at = pointer_held_at(event)) pointer_at_ = at;
            break;
        case SDL_RENDER_TARGETS_RESET: needs_repaint = true; break;
        case SDL_RENDER_DEVICE_RESET: failed_ = true; break;
        default: break;
        }
    }

    // The screen pixel under a point of the window, given in the window's own units
    // (which a HiDPI desktop scales) as SDL gives the pointer.
    IntPoint pixel_under(SDL_Point at)
    {
        const std::optional<ScreenPlace> place = current_place();
        if (!place) return pointer_pixel_;
        int width = 0, height = 0, pixel_width = 0, pixel_height = 0;
        SDL_GetWindowSize(window_.get(), &width, &height);
        SDL_GetRendererOutputSize(renderer_.get(), &pixel_width, &pixel_height);
        const double across = width > 0 ? static_cast<double>(pixel_width) / width : 1;
        const double down = height > 0 ? static_cast<double>(pixel_height) / height : 1;
        return screen_pixel_at(*place, (at.x + 0.5) * across, (at.y + 0.5) * down);
    }

    // The text that a keymap types for a keypad key whose key-down gave it already.
    bool typed_twice(const SDL_Event& event)
    {
        const std::optional<std::uint8_t> typed = std::exchange(typed_by_key_, std::nullopt);
        return typed && event.type == SDL_TEXTINPUT && event.text.text[0] == static_cast<char>(*typed) &&
               event.text.text[1] == '\0';
    }

    // Full screen by SDL, by hand, or by the window manager's doing, which SDL does not
    // follow (window_manager.h): then the window covers its display exactly.
    bool fullscreen() const
    {
        SDL_Window* window = window_.get();
        if (covering_ || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return true;
        SDL_Rect display;
        int x = 0, y = 0, width = 0, height = 0;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &display) != 0) return false;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &width, &height);
        const SDL_Rect place{x, y, width, height};
        return SDL_RectEquals(&place, &display);
    }

    void toggle_fullscreen()
    {
        SDL_Window* window = window_.get();
        if (covering_) {
            uncover();
            return;
        }
        // A full-screen request goes to the window manager; with none to carry it out
        // the window would keep its size while SDL drew for the whole screen.
        if (window_manager_runs(window)) {
            if (ask_window_manager_to_toggle_full_screen(window)) return;
            const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) return;
        SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
        covering_ = true;
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
        SDL_RaiseWindow(window);
    }

    void uncover()
    {
        SDL_Window* window = window_.get();
        covering_ = false;
        SDL_SetWindowSize(window, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
        SDL_SetWindowBordered(window, SDL_TRUE);
    }

    // A window manager's frame is known only once the window shows, and some time
    // after: asked again on the window's first events. A window that does not fit the
    // usable area with its frame takes the next smaller scale.
    void fit_with_frame()
    {
        if (frame_fitted_ || fullscreen()) return;
        SDL_Window* window = window_.get();
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return;
        if (top + left + bottom + right == 0) return;
        frame_fitted_ = true;
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        const int scale = window_scale(left + right, top + bottom);
        if (Screen::width * scale >= width) return;
        SDL_SetWindowSize(window, Screen::width * scale, Screen::height * scale);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0));
    }

    SdlVideo video_;
    XConnectionWatch watch_;
    WaylandConnection wayland_;
    WindowHandle window_;
    RendererHandle renderer_;
    TextureHandle texture_;
    TextureHandle scaled_;  // the screen at scaled_scale_, for a smooth reduction
    int scaled_scale_ = 0;
    bool covering_ = false;  // full screen by hand, where no window manager does it
    bool frame_fitted_ = false;
    bool keeps_picture_ = false;  // the renderer keeps what it drew from one frame to the next
    SDL_Rect windowed_{};    // the window's place before that
    TerminationWake termination_wake_;  // last: its thread ends before the rest goes
    Uint32 wake_event_ = 0;
    bool display_lost_ = false;
    bool failed_ = false;
    PresentTracker tracker_;
    bool save_asked_ = false;
    std::optional<SDL_Point> pointer_at_;  // where the left button was last held, not yet reported
    IntPoint pointer_pixel_{};             // the screen pixel of the last report
    std::optional<EditKey> edit_asked_;
    int events_before_frame_ = 0;  // the events in SDL's queue when the last frame was shown
    std::optional<std::uint8_t> typed_by_key_;  // the keypad character the last key-down gave
    bool message_shown_ = false;
    std::string own_title_ = title;  // the title between messages
    std::chrono::steady_clock::time_point message_until_{};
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
    // A press that gives the window the keyboard draws as every other press does: SDL
    // would drop one that comes within 10 ms of the focus, so whether it drew would be
    // a matter of chance.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The class the desktop entry names (StartupWMClass), whatever the program file is
    // called; a class the user set stands.
    ::setenv("SDL_VIDEO_X11_WMCLASS", "korvestan", 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", "korvestan", 0);
    if (drivers->find("wayland") != std::string::npos) {
        choose_wayland_decorations();
        keep_xkb_layout_guard();
    }

    std::unique_ptr<WindowDevice> device{new WindowDevice};
    const auto failed = [] {
        // SDL's reason may name the display or a library from the environment.
        std::fprintf(stderr, "korvestan: cannot open the window: %s\n", escaped_text(SDL_GetError()).c_str());
        return nullptr;
    };
    if (!device->video_.start()) return failed();
    // Without a desktop SDL may settle for a video driver that shows nothing.
    if (!is_desktop_driver(SDL_GetCurrentVideoDriver())) return nullptr;

    // Hidden until the renderer is there: an OpenGL renderer makes SDL create the
    // window anew, and the desktop would see one window come and go before the real one.
    const int scale = window_scale(0, 0);
    device->window_.reset(SDL_CreateWindow(
        title, SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0), Screen::width * scale,
        Screen::height * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!device->window_) return failed();
    set_window_icon(device->window_.get());

    device->renderer_.reset(create_window_renderer(device->window_.get()));
    if (!device->renderer_) return failed();
    // Set once the window is the one that stays: the OpenGL renderer has SDL create it
    // anew, without the size hints of the first. Smaller, the screen is shown reduced.
    SDL_SetWindowMinimumSize(device->window_.get(), Screen::width, Screen::height);
    SDL_Renderer* renderer = device->renderer_.get();
    SDL_RendererInfo renderer_info{};
    device->keeps_picture_ =
        SDL_GetRendererInfo(renderer, &renderer_info) == 0 && (renderer_info.flags & SDL_RENDERER_SOFTWARE) != 0;

    device->texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             Screen::width, Screen::height));
    if (!device->texture_) return failed();
    SDL_SetTextureScaleMode(device->texture_.get(), SDL_ScaleModeNearest);

    // Only keys, text, the left button and the window's own events wake a wait.
    SDL_SetEventFilter(drop_idle_moves, nullptr);
    for (Uint32 type : {SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_KEYUP,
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
    device->fit_with_frame();
    // Black until the first present, rather than whatever the desktop had there.
    device->upload(Screen{}, whole_screen);
    device->repaint();
    if (device->lost()) return failed();
    return device;
}

}  // namespace

std::unique_ptr<DisplayDevice> open_window_device() { return WindowDevice::open(); }

}  // namespace korvestan
