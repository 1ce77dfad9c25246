#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "png_image.h"

namespace korvestan::testing {

// The test's own connection to an X server: what a user or a window manager would
// do to a window, and what the screen shows of it.
class XClient {
public:
    using WindowId = unsigned long;

    static std::unique_ptr<XClient> connect(const std::string& display);
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    // A top-level window whose title, as window managers read it (_NET_WM_NAME, else
    // WM_NAME), is exactly this, looked for until `timeout`.
    std::optional<WindowId> find_window(const std::string& name, std::chrono::milliseconds timeout);
    // Gives the window the keyboard, as clicking into it would.
    bool focus(WindowId window);
    // What a window manager sends when the window's close button is clicked.
    bool request_close(WindowId window);
    void resize(WindowId window, int width, int height);
    // Paints over the window, as a window passing over it would leave it, and tells
    // the owner to repaint, as the X server then does.
    void spoil_and_expose(WindowId window);
    // A press and release of the named key, sent through the server straight to the
    // window, as a program that types for the user would; no keyboard is involved.
    bool send_key(WindowId window, const std::string& keysym);
    // The left button pressed at (x, y) of the window, or moved there while held, sent
    // through the server straight to the window as send_key does.
    enum class PointerEvent { press, held_move };
    bool send_pointer(WindowId window, PointerEvent what, int x, int y);
    // Gives each named key a keycode of its own that none had, for good: a typing tool
    // then finds them on the keyboard instead of lending a key each for a moment.
    bool bind_keysyms(const std::vector<std::string>& keysyms);
    // The window's inside as it is on the screen.
    std::optional<RgbImage> grab(WindowId window);
    // The whole screen as it is.
    std::optional<RgbImage> grab_screen();

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;  // the inside, from the screen's top left
        bool operator==(const Geometry&) const = default;
    };
    std::optional<Geometry> geometry(WindowId window);
    // What a pager or `wmctrl -b add,...` asks the window manager: to add (or remove)
    // up to two states, named as _NET_WM_STATE_ names them without it (FULLSCREEN,
    // MAXIMIZED_VERT).
    void ask_window_manager(WindowId window, bool add, const std::vector<std::string>& states);
    // The window's states as the window manager says (_NET_WM_STATE), named so.
    std::vector<std::string> window_states(WindowId window);
    // The smallest size the window asks a window manager to keep (WM_NORMAL_HINTS).
    std::optional<std::pair<int, int>> minimum_size(WindowId window);
    // A text property of the window (_NET_WM_NAME, WM_NAME) as its bytes are.
    std::optional<std::string> text_property(WindowId window, const std::string& name);
    // What a window manager's frame adds on each side (_NET_FRAME_EXTENTS).
    struct Frame {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    std::optional<Frame> frame(WindowId window);
    // Whether a window manager runs: the root names a window that names itself.
    bool window_manager_runs();

private:
    explicit XClient(void* display) : display_(display) {}

    void* display_;
};

}  // namespace korvestan::testing
