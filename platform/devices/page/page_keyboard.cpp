#include "devices/page/page_keyboard.h"

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/escape_code.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(void, page_set_named_keys, (const char* names), { KorvestanPage.setNamedKeys(UTF8ToString(names)); });
EM_JS(int, page_key_waiting, (), { return KorvestanPage.keyWaiting() ? 1 : 0; });
EM_ASYNC_JS(void, page_key_arrival, (), { await KorvestanPage.keyArrival(); });
EM_JS(int, page_peek_key, (char* key, int key_size, char* code, int code_size),
      { return KorvestanPage.peekKey(key, key_size, code, code_size); });
EM_JS(void, page_drop_key, (), { KorvestanPage.dropKey(); });
EM_JS(void, page_drop_codes, (), { KorvestanPage.dropCodes(); });
EM_JS(int, page_take_codes, (std::uint8_t* out, int room), { return KorvestanPage.takeCodes(out, room); });
// clang-format on

constexpr int ctrl_held = 1, alt_held = 2, meta_held = 4;

// The page learns once which named keys the program takes, so that it can keep
// them from acting on the page at key-down, before any C++ runs.
void connect_once()
{
    static const bool connected = [] {
        std::string names;
        for (std::string_view name : page_named_keys()) {
            if (!names.empty()) names += ' ';
            names += name;
        }
        page_set_named_keys(names.c_str());
        return true;
    }();
    (void)connected;
}

// The oldest waiting key-down, translated; false when none waits.
bool peek_page_key(PageKey& key)
{
    connect_once();
    char name[64];
    char code[64];
    const int modifiers = page_peek_key(name, sizeof name, code, sizeof code);
    if (modifiers < 0) return false;
    key = translate_page_key(
        {name, code, (modifiers & ctrl_held) != 0, (modifiers & alt_held) != 0, (modifiers & meta_held) != 0});
    return true;
}

}  // namespace

void wait_for_page_key()
{
    connect_once();
    // Each wait costs the page a pause and resume of the program, so only when needed.
    if (!page_key_waiting()) page_key_arrival();
}

bool take_page_keys(KeyQueue& keys)
{
    PageKey key;
    for (;;) {
        // A drawing's own codes, given back as they were taken, come before any key.
        std::array<std::uint8_t, KeyQueue::capacity> codes;
        const int taken = page_take_codes(codes.data(), static_cast<int>(keys.free_space()));
        for (int i = 0; i < taken; ++i) keys.push(codes[static_cast<std::size_t>(i)]);
        if (keys.full()) return false;
        if (!peek_page_key(key)) return false;
        if (key.kind == PageKey::Kind::code) {
            const std::size_t needed = key.code.extended ? 2 : 1;
            if (keys.free_space() < needed) return false;
            // Esc closes the screen at once: the keys before it are shown first, so that
            // the picture left after the end is the whole drawing.
            if (!key.code.extended && key.code.code == escape_code && !keys.empty()) return false;
            if (key.code.extended)
                keys.push_extended(key.code.code);
            else
                keys.push(key.code.code);
        }
        page_drop_key();
        if (key.kind == PageKey::Kind::save_picture) return true;
    }
}

PageKey next_page_key()
{
    // A drawing's codes are for the graphics screen, which never opened.
    page_drop_codes();
    for (;;) {
        wait_for_page_key();
        PageKey key;
        if (!peek_page_key(key)) continue;
        page_drop_key();
        if (key.kind == PageKey::Kind::code) return key;
    }
}

}  // namespace korvestan
