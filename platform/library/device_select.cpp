#include "library/device_select.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/escaped_text.h"
#include "devices/device.h"
#include "library/drawing_codes.h"
#include "os/drawing_request.h"

namespace korvestan {

namespace {

struct DeviceChoice {
    const char* name;
    std::unique_ptr<DisplayDevice> (*open)();
    bool detected;  // tried when no device is named
    bool keeps;     // a session on it without a drawing file keeps its keys all the same
};

bool opened_keeps = false;

std::unique_ptr<DisplayDevice> open_choice(const DeviceChoice& device)
{
    std::unique_ptr<DisplayDevice> opened = device.open();
    opened_keeps = opened && device.keeps;
    return opened;
}

// The devices this build has (KORVESTAN_DEVICE_* come from the device targets built),
// in the order that detection tries them.
constexpr std::array devices = {
#ifdef KORVESTAN_DEVICE_WINDOW
    DeviceChoice{"window", open_window_device, true, true},
#endif
#ifdef KORVESTAN_DEVICE_OFFSCREEN
    // Scripts and tests keep nothing.
    DeviceChoice{"offscreen", open_offscreen_device, false, false},
#endif
#ifdef KORVESTAN_DEVICE_TERMINAL
    DeviceChoice{"terminal", [] { return open_terminal_device(TerminalPainting::ask); }, true, true},
    DeviceChoice{"kitty", [] { return open_terminal_device(TerminalPainting::kitty); }, false, true},
    DeviceChoice{"sixel", [] { return open_terminal_device(TerminalPainting::sixel); }, false, true},
    DeviceChoice{"cells", [] { return open_terminal_device(TerminalPainting::cells); }, false, true},
#endif
#ifdef KORVESTAN_DEVICE_PAGE
    // In the browser the page is the only screen there is; it keeps its drawings itself.
    DeviceChoice{"web", open_page_device, true, false},
#endif
};

#ifndef __EMSCRIPTEN__
bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// A desktop that is named but does not answer is told by the window device itself;
// only a desktop that is not named at all is told here.
void tell_why_no_window()
{
    if (is_set("DISPLAY") || is_set("WAYLAND_DISPLAY") || is_set("WAYLAND_SOCKET") || is_set("SDL_VIDEODRIVER"))
        return;
    std::fputs("korvestan: no window: no desktop session (DISPLAY and WAYLAND_DISPLAY are unset)\n", stderr);
}

void tell_why_no_terminal()
{
    if (!::isatty(STDIN_FILENO))
        std::fputs("korvestan: no terminal: standard input is not a terminal\n", stderr);
    else if (!::isatty(STDOUT_FILENO))
        std::fputs("korvestan: no terminal: standard output is not a terminal\n", stderr);
}

// Run from a script, a service or a desktop menu with nothing to draw on, the user
// sees only "Graphics hardware not detected"; this says what was tried and what to do.
void tell_why_no_device_opened()
{
    tell_why_no_window();
    tell_why_no_terminal();
    std::fputs("korvestan: to run without a screen, as scripts do, set KORVESTAN_VIDEO=offscreen "
               "(keys from standard input); or start it in a terminal or a desktop session\n",
               stderr);
}
#endif

#ifdef KORVESTAN_DEVICE_WINDOW
// A drawing double-clicked in a file manager has no terminal to show standard error:
// there a refusal is said in a box on the desktop too. A terminal on either end, or a
// device named other than the window, says that someone reads standard error, or that
// a script runs it: no box then, which would wait for a click.
void tell_refusal_on_desktop(const std::string& why)
{
    if (::isatty(STDIN_FILENO) || ::isatty(STDERR_FILENO)) return;
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY")) return;
    const char* wanted = std::getenv("KORVESTAN_VIDEO");
    if (wanted && *wanted && std::strcmp(wanted, "window") != 0) return;
    std::string text = why;
    if (text.starts_with("korvestan: ")) text.erase(0, std::strlen("korvestan: "));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    show_desktop_message("KORVESTAN", text);
}

// A drawing is refused before the program's own code runs (os/command_line.cpp, at
// priority 102), so the teller is set before that.
__attribute__((constructor(101))) void listen_for_drawing_refusals()
{
    drawing_refusal_teller() = tell_refusal_on_desktop;
}
#endif

// The time-lapse and the thumbnail draw into their files, whatever KORVESTAN_VIDEO says.
std::unique_ptr<DisplayDevice> open_file_device(const DrawingRequest& request)
{
    // The codes are read from the drawing as they are given, however long it is.
    const auto codes = [&] {
        return drawing_codes(request.file.fd, request.file.codes_start, request.file.length, request.path);
    };
#ifdef KORVESTAN_DEVICE_TIME_LAPSE
    if (request.use == DrawingUse::time_lapse) return open_time_lapse_device(codes(), request.output);
#endif
#ifdef KORVESTAN_DEVICE_THUMBNAIL
    if (request.use == DrawingUse::thumbnail) return open_thumbnail_device(codes(), request.output, request.size);
#endif
    (void)codes;
    (void)request;
    std::fputs("korvestan: this build of KORVESTAN makes no time-lapses or thumbnails\n", stderr);
    return nullptr;
}

}  // namespace

bool opened_device_keeps_drawings() { return opened_keeps; }

std::unique_ptr<DisplayDevice> detect_display_device()
{
    opened_keeps = false;
    const DrawingRequest& request = drawing_request();
    if (request.use == DrawingUse::time_lapse || request.use == DrawingUse::thumbnail) return open_file_device(request);
    const char* wanted = std::getenv("KORVESTAN_VIDEO");
    if (wanted && *wanted) {
        for (const DeviceChoice& device : devices) {
            if (std::strcmp(device.name, wanted) != 0) continue;
            std::unique_ptr<DisplayDevice> opened = open_choice(device);
#ifndef __EMSCRIPTEN__
            if (!opened && std::strcmp(wanted, "window") == 0) tell_why_no_window();
#endif
            return opened;
        }
        std::fprintf(stderr, "KORVESTAN_VIDEO: no display device is called \"%s\"; the devices are:",
                     escaped_text(wanted).c_str());
        for (const DeviceChoice& device : devices) std::fprintf(stderr, " %s", device.name);
        std::fprintf(stderr, "\n");
        return nullptr;
    }
    for (const DeviceChoice& device : devices) {
        if (!device.detected) continue;
        if (auto opened = open_choice(device)) return opened;
    }
#ifndef __EMSCRIPTEN__
    tell_why_no_device_opened();
#endif
    return nullptr;
}

}  // namespace korvestan
