#include "devices/window/window_title.h"

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <cstdint>
#include <dlfcn.h>
#include <span>

#include "core/utf8.h"

namespace korvestan {

namespace {

// Calls `take` with each character of `text` in turn, damage as U+FFFD.
template <typename Take>
void for_each_character(std::string_view text, Take take)
{
    std::span<const std::uint8_t> rest{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    while (!rest.empty()) {
        const Utf8Step step = decode_utf8(rest);
        const std::size_t length = step.kind == Utf8Step::incomplete ? rest.size() : step.length;
        take(step.kind == Utf8Step::character ? step.value : U'\uFFFD');
        rest = rest.subspan(length);
    }
}

#if defined(SDL_VIDEO_DRIVER_X11)

using InternAtom = Atom (*)(Display*, const char*, Bool);
using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
using Flush = int (*)(Display*);

void set_x_title(Display* display, Window window, std::string_view title)
{
    // Looked up in the libX11 that SDL has loaded, as the connection watch does.
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    const auto intern = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
    const auto change = reinterpret_cast<ChangeProperty>(dlsym(library, "XChangeProperty"));
    const auto flush = reinterpret_cast<Flush>(dlsym(library, "XFlush"));
    if (intern && change && flush) {
        const auto set = [&](Atom property, Atom type, const std::string& text) {
            change(display, window, property, type, 8, PropModeReplace,
                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        };
        set(intern(display, "_NET_WM_NAME", False), intern(display, "UTF8_STRING", False), checked_utf8(title));
        set(XA_WM_NAME, XA_STRING, latin1_of(title));
        flush(display);
    }
    dlclose(library);
}

#endif

}  // namespace

std::string checked_utf8(std::string_view text)
{
    std::string out;
    for_each_character(text, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::string latin1_of(std::string_view text)
{
    std::string out;
    for_each_character(text, [&](char32_t c) {
        if (c == U'\u2013' || c == U'\u2014')
            out += '-';
        else
            out += c <= 0xFF ? static_cast<char>(c) : '?';
    });
    return out;
}

void set_window_title(SDL_Window* window, std::string_view title)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // Not through SDL at all: where it cannot convert a title it also keeps the
    // conversion's memory for good.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        set_x_title(info.info.x11.display, info.info.x11.window, title);
        return;
    }
#endif
    // Under Wayland SDL sends the title as it is.
    SDL_SetWindowTitle(window, checked_utf8(title).c_str());
}

}  // namespace korvestan
