#include "devices/window/window_session.h"

#include <SDL_hints.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/escaped_text.h"
#include "devices/window/window_server_probe.h"

namespace korvestan {

namespace {

using namespace std::chrono_literals;

// Long enough for a desktop reached over a slow network, short enough that a server
// that never answers is given up on while the user still waits at the command line.
constexpr auto answer_limit = 5s;

const char* set_variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool is_desktop_driver(std::string_view name) { return name == "x11" || name == "wayland"; }

ServerProbe probe(std::string_view driver)
{
    if (driver == "x11") {
        const char* display = set_variable("DISPLAY");
        if (!display) return {ServerProbe::Outcome::failed, "DISPLAY is not set"};
        ServerProbe result = probe_x_server(display, answer_limit);
        if (result.outcome == ServerProbe::Outcome::failed)
            result.reason = std::string("X display \"") + display + "\": " + result.reason;
        return result;
    }
    // A socket handed over already connected cannot be tried without being used up.
    if (set_variable("WAYLAND_SOCKET")) return {ServerProbe::Outcome::answered, {}};
    const char* name = set_variable("WAYLAND_DISPLAY");
    if (!name) return {ServerProbe::Outcome::failed, "WAYLAND_DISPLAY is not set"};
    ServerProbe result = probe_wayland_server(name, set_variable("XDG_RUNTIME_DIR"), answer_limit);
    if (result.outcome == ServerProbe::Outcome::failed && result.reason == no_keyboard_reason)
        result.reason += std::string(" (Wayland display \"") + name + "\")";
    else if (result.outcome == ServerProbe::Outcome::failed)
        result.reason = std::string("Wayland display \"") + name + "\": " + result.reason;
    return result;
}

// A libdecor plugin where libdecor will look for one: without it libdecor draws no
// decorations and, under SDL 2.26, leaves a window that asked for them unshown.
bool libdecor_plugin_present()
{
    std::string folder;
    if (const char* chosen = set_variable("LIBDECOR_PLUGIN_DIR")) {
        folder = chosen;
    } else {
        void* library = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!library) return false;
        char origin[4096] = "";
        const bool found = dlinfo(library, RTLD_DI_ORIGIN, origin) == 0;
        dlclose(library);
        if (!found) return false;
        folder = std::string(origin) + "/libdecor/plugins-1";
    }
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return false;
    bool present = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() > 3 && name.substr(name.size() - 3) == ".so") present = true;
    }
    ::closedir(listing);
    return present;
}

}  // namespace

std::optional<std::string> answering_desktop_drivers()
{
    std::vector<std::string> named;
    if (const char* forced = set_variable("SDL_VIDEODRIVER")) {
        std::istringstream list(forced);
        for (std::string driver; std::getline(list, driver, ',');)
            if (is_desktop_driver(driver)) named.push_back(driver);
    } else {
        if (set_variable("DISPLAY")) named.push_back("x11");
        if (set_variable("WAYLAND_DISPLAY") || set_variable("WAYLAND_SOCKET")) named.push_back("wayland");
    }
    std::string answering;
    std::vector<std::string> reasons;
    for (const std::string& driver : named) {
        const ServerProbe result = probe(driver);
        if (result.outcome == ServerProbe::Outcome::terminated) return std::nullopt;
        if (result.outcome == ServerProbe::Outcome::failed) {
            reasons.push_back(result.reason);
            continue;
        }
        answering += (answering.empty() ? "" : ",") + driver;
    }
    if (!answering.empty()) return answering;
    // A reason names sockets and hosts from the environment: shown, never sent, to the terminal.
    for (const std::string& reason : reasons)
        std::fprintf(stderr, "korvestan: no window: %s\n", escaped_text(reason).c_str());
    return std::nullopt;
}

// Under Wayland, SDL 2.26 starts a window as a plain toplevel, asks the compositor to
// draw its frame, and when the compositor asks the client to draw it instead (GNOME,
// cage) swaps the toplevel for a libdecor one. With no libdecor plugin installed that
// swap leaves the window with no toplevel at all: it is never shown. So with a plugin
// SDL takes libdecor from the start (a frame is drawn, and nothing is swapped); without
// one it leaves libdecor out, and the window shows, unframed where the compositor draws
// no frame. A choice the user made in the environment stands.
void choose_wayland_decorations()
{
    if (set_variable(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR) || set_variable(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR))
        return;
    if (libdecor_plugin_present())
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1");
    else
        SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
}

}  // namespace korvestan
