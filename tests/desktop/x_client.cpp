/*
 * Drives and inspects other programs' windows over one Xlib connection, which connect() opens and
 * the destructor closes. A test gets a window id from find_window() and hands it to the methods
 * that send input, ask for changes or read back pixels, properties and geometry. Property reads go
 * through two helpers, one for text and one for 32-bit values. Where a window may vanish or an
 * image be refused, an error handler that ignores errors is swapped in between two XSync() calls,
 * so that errors of earlier requests still reach the previous handler. Xlib keeps that handler per
 * process, not per connection.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <thread>
#include <vector>

namespace korvestan::testing {

namespace {

// The header holds the connection as void* and so needs no Xlib include; the cast back is made
// here.
Display* as_display(void* display) { return static_cast<Display*>(display); }

// A property of 8-bit values, of any type, as bytes.
std::optional<std::string> byte_property(Display* display, Window window, Atom property)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    // The length counts 32-bit units, so up to 256 KiB are read. An absent property also returns
    // Success, but with format 0, so the format check is what tells it from an empty one, which
    // gives an empty string.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &actual, &format, &count,
                           &left, &data) == Success &&
        data && format == 8)
        value = std::string(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return value;
}

// The title a window manager shows: _NET_WM_NAME, else WM_NAME.
std::optional<std::string> shown_title(Display* display, Window window)
{
    // WM_NAME is read only when _NET_WM_NAME is absent or not 8-bit; an empty _NET_WM_NAME still
    // counts as the title.
    if (auto title = byte_property(display, window, XInternAtom(display, "_NET_WM_NAME", False))) return title;
    return byte_property(display, window, XA_WM_NAME);
}

// A window manager puts each top-level window into a frame of its own, so the window
// may be a child of the root or a child of a child.
std::optional<Window> child_named(Display* display, Window parent, const std::string& name, int depth = 2)
{
    Window root = 0, parent_again = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parent_again, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    // All direct children are compared before any is descended into. A window without a title
    // never matches, not even an empty name, because an empty optional equals no string.
    for (unsigned int i = 0; i < count && !found; ++i)
        if (shown_title(display, children[i]) == name) found = children[i];
    // With the default depth of 2 the search covers the parent's children and their children, and
    // goes no deeper.
    for (unsigned int i = 0; i < count && !found && depth > 1; ++i)
        found = child_named(display, children[i], name, depth - 1);
    if (children) XFree(children);
    return found;
}

// A property of 32-bit values, as many as there are up to `most`.
std::vector<long> long_property(Display* display, Window window, const char* name, Atom type, long most)
{
    std::vector<long> values;
    // True means the atom is not created: if no client has ever used the name, no window can have
    // the property.
    const Atom property = XInternAtom(display, name, True);
    if (!property) return values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // Xlib hands out format 32 as an array of long, even where long has 64 bits, so the data must
    // be read as long and not as a 32-bit type. Values past `most` are left out without notice.
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actual, &format, &count, &left, &data) ==
            Success &&
        data && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
}

// The lowest set bit's place, for turning a visual's colour masks into shifts.
int shift_of(unsigned long mask)
{
    int shift = 0;
    // For example, 0xFF00 gives 8. A mask of zero gives 0; without the first test it would loop
    // for ever.
    for (; mask && !(mask & 1); mask >>= 1) ++shift;
    return shift;
}

}  // namespace

std::unique_ptr<XClient> XClient::connect(const std::string& display)
{
    Display* opened = XOpenDisplay(display.c_str());
    if (!opened) return nullptr;
    // The constructor is private, so std::make_unique cannot be used here.
    return std::unique_ptr<XClient>(new XClient(opened));
}

XClient::~XClient() { XCloseDisplay(as_display(display_)); }

std::optional<XClient::WindowId> XClient::find_window(const std::string& name, std::chrono::milliseconds timeout)
{
    Display* display = as_display(display_);
    // Windows come and go while they are looked through; one that went is no error.
    XSync(display, False);
    // Errors arrive asynchronously, so the XSync before this line delivers older ones to the
    // previous handler, and the one after the loop drains those of the search before that handler
    // returns.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<WindowId> found;
    for (;;) {
        XWindowAttributes attributes;
        const auto window = child_named(display, DefaultRootWindow(display), name);
        // IsViewable means that the window and all its ancestors are mapped. A window with the
        // right title that is not shown yet is looked for again in the next round.
        if (window && XGetWindowAttributes(display, *window, &attributes) && attributes.map_state == IsViewable)
            found = *window;
        // The deadline is tested after a search, so even a zero timeout looks once.
        if (found || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

bool XClient::focus(WindowId window)
{
    Display* display = as_display(display_);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // The server must have handled the request before the focus is read back. The result is what
    // the server reports, so it is false if the focus is elsewhere by then.
    XSync(display, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused == window;
}

bool XClient::request_close(WindowId window)
{
    Display* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected. True means only that the event was sent: the program
    // may still take its time or stay open.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}

void XClient::resize(WindowId window, int width, int height)
{
    Display* display = as_display(display_);
    // Under a window manager this request is passed to the manager, which may choose another size
    // or act later, so XSync does not promise the new size; geometry() tells it. Width and height
    // must be above zero.
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

bool XClient::send_key(WindowId window, const std::string& keysym)
{
    Display* display = as_display(display_);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym.c_str()));
    // Only a keysym that the current keyboard mapping holds can be sent; bind_keysyms() can add
    // one.
    if (code == 0) return false;
    XEvent event{};
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.keycode = code;
    // The modifier state stays zero, so a key that needs Shift arrives as its unshifted self.
    for (const int type : {KeyPress, KeyRelease}) {
        event.xkey.type = type;
        if (!XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event)) return false;
    }
    XFlush(display);
    return true;
}

bool XClient::send_pointer(WindowId window, PointerEvent what, int x, int y)
{
    Display* display = as_display(display_);
    XEvent event{};
    if (what == PointerEvent::press) {
        // The state field describes the buttons before the event, hence 0 for a press. The
        // window's x and y also fill the root coordinates, so only the window-relative pair is
        // meaningful.
        event.xbutton = {ButtonPress, 0, True, display, window, DefaultRootWindow(display), 0, CurrentTime, x, y, x, y,
                         0, Button1, True};
        if (!XSendEvent(display, window, True, ButtonPressMask, &event)) return false;
    } else {
        // Button1Mask in the state is what marks the button as held. No release is sent by this
        // method.
        event.xmotion = {MotionNotify, 0, True, display, window, DefaultRootWindow(display), 0, CurrentTime, x, y, x, y,
                         Button1Mask, NotifyNormal, True};
        if (!XSendEvent(display, window, True, PointerMotionMask | Button1MotionMask, &event)) return false;
    }
    XFlush(display);
    return true;
}

bool XClient::bind_keysyms(const std::vector<std::string>& keysyms)
{
    Display* display = as_display(display_);
    int first = 0, last = 0, per_code = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_code);
    if (!map) return false;
    std::size_t next = 0;
    // Walks down from the highest keycode. `map` is not refreshed after a change, which does no
    // harm because each code is visited once.
    for (int code = last; code >= first && next < keysyms.size(); --code) {
        bool unused = true;
        // The map has per_code entries for each keycode, beginning at `first`: with first 8 and
        // per_code 7, code 10 owns entries 14 to 20. A code is free only if all of them are
        // NoSymbol.
        for (int i = 0; i < per_code; ++i) unused = unused && map[(code - first) * per_code + i] == NoSymbol;
        if (!unused) continue;
        KeySym sym = XStringToKeysym(keysyms[next].c_str());
        // An unknown name ends the loop and makes the result false, but the names before it stay
        // bound.
        if (sym == NoSymbol) break;
        XChangeKeyboardMapping(display, code, 1, &sym, 1);
        ++next;
    }
    XFree(map);
    XSync(display, False);
    return next == keysyms.size();
}

void XClient::spoil_and_expose(WindowId window)
{
    Display* display = as_display(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return;
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, WhitePixel(display, DefaultScreen(display)));
    XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(attributes.width),
                   static_cast<unsigned>(attributes.height));
    XFreeGC(display, gc);
    XEvent event{};
    // The count field stays zero, which tells the owner that no further Expose follows, so one
    // that waits for the last of a series repaints now. The rectangle covers the whole window, as
    // the white fill did.
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.width = attributes.width;
    event.xexpose.height = attributes.height;
    XSendEvent(display, window, False, ExposureMask, &event);
    XSync(display, False);
}

std::optional<RgbImage> XClient::grab(WindowId window)
{
    Display* display = as_display(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    // A window partly off the screen cannot be read whole: that is no picture, not a fault.
    XSync(display, False);
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image) return std::nullopt;
    // Expects eight bits per channel: with a red mask of 0xFF0000 the shift is 16, and pixel
    // 0x336699 gives 0x33, 0x66 and 0x99.
    const int red = shift_of(image->red_mask), green = shift_of(image->green_mask), blue = shift_of(image->blue_mask);
    RgbImage grabbed{attributes.width, attributes.height,
                     std::vector<Rgb>(static_cast<std::size_t>(attributes.width) * attributes.height)};
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            grabbed.at(x, y) = {static_cast<std::uint8_t>((pixel & image->red_mask) >> red),
                                static_cast<std::uint8_t>((pixel & image->green_mask) >> green),
                                static_cast<std::uint8_t>((pixel & image->blue_mask) >> blue)};
        }
    }
    XDestroyImage(image);
    return grabbed;
}

std::optional<RgbImage> XClient::grab_screen() { return grab(DefaultRootWindow(as_display(display_))); }

std::optional<std::string> XClient::text_property(WindowId window, const std::string& name)
{
    Display* display = as_display(display_);
    return byte_property(display, window, XInternAtom(display, name.c_str(), False));
}

void XClient::ask_window_manager(WindowId window, bool add, const std::vector<std::string>& states)
{
    Display* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0;
    // The message has room for two states, so further ones are dropped; a missing second stays 0.
    for (std::size_t i = 0; i < states.size() && i < 2; ++i)
        event.xclient.data.l[1 + i] =
            static_cast<long>(XInternAtom(display, ("_NET_WM_STATE_" + states[i]).c_str(), False));
    event.xclient.data.l[3] = 2;  // from a pager or a tool, as wmctrl says
    // The message goes to the root, where the window manager listens with these masks, and not to
    // the window itself. The manager acts in its own time, so window_states() may still show the
    // old states just afterwards.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

std::vector<std::string> XClient::window_states(WindowId window)
{
    Display* display = as_display(display_);
    std::vector<std::string> states;
    for (const long atom : long_property(display, window, "_NET_WM_STATE", XA_ATOM, 64)) {
        char* name = XGetAtomName(display, static_cast<Atom>(atom));
        if (!name) continue;
        const std::string full = name;
        XFree(name);
        const std::string prefix = "_NET_WM_STATE_";
        // "_NET_WM_STATE_FULLSCREEN" becomes "FULLSCREEN", the form that ask_window_manager()
        // takes; a name without the prefix is kept whole.
        states.push_back(full.rfind(prefix, 0) == 0 ? full.substr(prefix.size()) : full);
    }
    return states;
}

std::optional<std::pair<int, int>> XClient::minimum_size(WindowId window)
{
    XSizeHints hints{};
    long supplied = 0;
    // Without the PMinSize flag the minimum fields carry no meaning, so their zeros must not be
    // returned as a size.
    if (!XGetWMNormalHints(as_display(display_), window, &hints, &supplied) || !(hints.flags & PMinSize))
        return std::nullopt;
    return std::pair{hints.min_width, hints.min_height};
}

std::optional<XClient::Geometry> XClient::geometry(WindowId window)
{
    Display* display = as_display(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes' own x and y count from the parent, which may be a frame. Translating the
    // window's corner gives screen coordinates: at (4, 24) inside a frame at (100, 50) it is (104,
    // 74).
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
    return Geometry{x, y, attributes.width, attributes.height};
}

std::optional<XClient::Frame> XClient::frame(WindowId window)
{
    const std::vector<long> sides = long_property(as_display(display_), window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (sides.size() != 4) return std::nullopt;
    // The property's order is left, right, top, bottom.
    return Frame{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                 static_cast<int>(sides[3])};
}

bool XClient::window_manager_runs()
{
    Display* display = as_display(display_);
    XSync(display, False);
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::vector<long> named =
        long_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    bool runs = false;
    if (named.size() == 1) {
        const std::vector<long> again =
            long_property(display, static_cast<Window>(named[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
        // A manager that died can leave its property on the root. Its window is then gone, or the
        // id belongs to a window that does not name itself, so the second read fails the test.
        runs = again.size() == 1 && again[0] == named[0];
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return runs;
}

}  // namespace korvestan::testing
