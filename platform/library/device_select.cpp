#include "library/device_select.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/device.h"

namespace korvestan {

namespace {

struct DeviceChoice {
    const char* name;
    std::unique_ptr<DisplayDevice> (*open)();
    bool detected;  // tried when no device is named
};

// The devices this build has (KORVESTAN_DEVICE_* come from the device targets built),
// in the order that detection tries them.
constexpr std::array devices = {
#ifdef KORVESTAN_DEVICE_WINDOW
    DeviceChoice{"window", open_window_device, true},
#endif
#ifdef KORVESTAN_DEVICE_OFFSCREEN
    DeviceChoice{"offscreen", open_offscreen_device, false},
#endif
#ifdef KORVESTAN_DEVICE_TERMINAL
    DeviceChoice{"terminal", [] { return open_terminal_device(TerminalDrawing::ask); }, true},
    DeviceChoice{"kitty", [] { return open_terminal_device(TerminalDrawing::kitty); }, false},
    DeviceChoice{"sixel", [] { return open_terminal_device(TerminalDrawing::sixel); }, false},
    DeviceChoice{"cells", [] { return open_terminal_device(TerminalDrawing::cells); }, false},
#endif
#ifdef KORVESTAN_DEVICE_PAGE
    // In the browser the page is the only screen there is.
    DeviceChoice{"web", open_page_device, true},
#endif
};

// The value as text that is safe on a terminal: a setting can hold escape codes.
std::string printable(const char* value)
{
    std::string text;
    for (const char* c = value; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += *c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        text += escaped;
    }
    return text;
}

}  // namespace

std::unique_ptr<DisplayDevice> detect_display_device()
{
    const char* wanted = std::getenv("KORVESTAN_VIDEO");
    if (wanted && *wanted) {
        for (const DeviceChoice& device : devices)
            if (std::strcmp(device.name, wanted) == 0) return device.open();
        std::fprintf(stderr, "KORVESTAN_VIDEO: no display device is called \"%s\"; the devices are:",
                     printable(wanted).c_str());
        for (const DeviceChoice& device : devices) std::fprintf(stderr, " %s", device.name);
        std::fprintf(stderr, "\n");
        return nullptr;
    }
    for (const DeviceChoice& device : devices) {
        if (!device.detected) continue;
        if (auto opened = device.open()) return opened;
    }
    return nullptr;
}

}  // namespace korvestan
