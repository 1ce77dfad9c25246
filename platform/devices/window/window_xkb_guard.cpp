// SDL 2.26 (the version Debian ships) looks up the keysym of a key from a keyboard
// that it takes for a virtual one (an on-screen keyboard, a typing tool, a KVM switch:
// a keymap whose layout has no name) in the layout it last heard of. Until the
// compositor's first modifiers event for that keymap there is none, and SDL passes
// XKB_LAYOUT_INVALID; libxkbcommon 1.5 then indexes the key's layouts with it and reads
// past them, and the process dies in xkb_keymap_key_get_syms_by_level. A keyboard that
// appears, types one key and goes away (`wtype`) hits this window almost every time.
//
// The program's definition of that function comes before the library's in the
// process's symbol lookup, so SDL calls this one: it asks for the first layout where
// SDL asks for none, which is what a keymap of one layout means, and passes everything
// else on unchanged.
#include <cstdint>
#include <dlfcn.h>

struct xkb_keymap;

namespace {

constexpr std::uint32_t invalid_layout = 0xFFFFFFFFu;

using GetSymsByLevel = int (*)(xkb_keymap*, std::uint32_t, std::uint32_t, std::uint32_t, const std::uint32_t**);

GetSymsByLevel library_function()
{
    static const auto found = reinterpret_cast<GetSymsByLevel>(dlsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level"));
    return found;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int xkb_keymap_key_get_syms_by_level(
    xkb_keymap* keymap, std::uint32_t key, std::uint32_t layout, std::uint32_t level, const std::uint32_t** syms)
{
    const GetSymsByLevel real = library_function();
    if (!real) {
        *syms = nullptr;
        return 0;
    }
    return real(keymap, key, layout == invalid_layout ? 0 : layout, level, syms);
}

namespace korvestan {

// Referenced by the window device, so that the linker takes this file from the library.
void keep_xkb_layout_guard() {}

}  // namespace korvestan
