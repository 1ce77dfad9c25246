#include "devices/page/page_keyboard.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/escape_code.h"
#include "core/screen.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(void, page_set_named_keys, (const char* names), { KorvestanPage.setNamedKeys(UTF8ToString(names)); });
EM_JS(int, page_key_waiting, (), { return KorvestanPage.keyWaiting() ? 1 : 0; });
EM_ASYNC_JS(void, page_key_arrival, (), { await KorvestanPage.keyArrival(); });
// The modifiers of the oldest key-down waiting, its names written out; -1 for none,
// -2 for the pointer held on the screen (page_peek_pointer tells where).
EM_JS(int, page_peek_key, (char* key, int key_size, char* code, int code_size),
      { return KorvestanPage.peekKey(key, key_size, code, code_size); });
EM_JS(void, page_peek_pointer, (int* pixel), { KorvestanPage.peekPointer(pixel); });
EM_JS(void, page_drop_key, (), { KorvestanPage.dropKey(); });
EM_JS(void, page_drop_codes, (), { KorvestanPage.dropCodes(); });
EM_JS(int, page_take_codes, (std::uint8_t* out, int room), { return KorvestanPage.takeCodes(out, room); });
// clang-format on

constexpr int ctrl_held = 1, alt_held = 2, meta_held = 4, shift_held = 8;
constexpr int no_key = -1, pointer_held = -2;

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

// The oldest thing the page has waiting: a key-down translated, or the pointer held.
struct PageInput {
    enum class Kind { none, key, pointer };
    Kind kind = Kind::none;
    PageKey key;
    IntPoint pixel{};
};

PageInput peek_page_input()
{
    connect_once();
    char name[64];
    char code[64];
    const int modifiers = page_peek_key(name, sizeof name, code, sizeof code);
    if (modifiers == no_key) return {};
    if (modifiers == pointer_held) {
        std::array<int, 2> pixel{};
        page_peek_pointer(pixel.data());
        // The page clamps it already; the screen's bounds are the device's promise.
        return {PageInput::Kind::pointer, {},
                {std::clamp(pixel[0], 0, Screen::width - 1), std::clamp(pixel[1], 0, Screen::height - 1)}};
    }
    return {PageInput::Kind::key,
            translate_page_key({name, code, (modifiers & ctrl_held) != 0, (modifiers & alt_held) != 0,
                                (modifiers & meta_held) != 0, (modifiers & shift_held) != 0}),
            {}};
}

// Puts a key's codes in the queue when they all fit; false, taking none, when not.
bool push_key(KeyQueue& keys, const PageKey& key)
{
    const std::size_t needed = (key.code.extended ? 2U : 1U) * static_cast<std::size_t>(key.times);
    if (keys.free_space() < needed) return false;
    for (int i = 0; i < key.times; ++i) {
        if (key.code.extended)
            keys.push_extended(key.code.code);
        else
            keys.push(key.code.code);
    }
    return true;
}

}  // namespace

void wait_for_page_key()
{
    connect_once();
    // Each wait costs the page a pause and resume of the program, so only when needed.
    if (!page_key_waiting()) page_key_arrival();
}

DisplayDevice::Wait take_page_keys(KeyQueue& keys, IntPoint& pointer)
{
    using Wait = DisplayDevice::Wait;
    for (;;) {
        // A drawing's own codes, given back as they were taken, come before any key.
        std::array<std::uint8_t, KeyQueue::capacity> codes;
        const int taken = page_take_codes(codes.data(), static_cast<int>(keys.free_space()));
        for (int i = 0; i < taken; ++i) keys.push(codes[static_cast<std::size_t>(i)]);
        if (keys.full()) return Wait::keys_ready;
        const PageInput input = peek_page_input();
        if (input.kind == PageInput::Kind::none) return Wait::keys_ready;
        if (input.kind == PageInput::Kind::pointer) {
            page_drop_key();
            pointer = input.pixel;
            return Wait::pointer_moved;
        }
        const PageKey& key = input.key;
        if (key.kind == PageKey::Kind::code) {
            // Esc closes the screen at once: the keys before it are shown first, so that
            // the picture left after the end is the whole drawing.
            if (!key.code.extended && key.code.code == escape_code && !keys.empty()) return Wait::keys_ready;
            if (!push_key(keys, key)) return Wait::keys_ready;
        }
        page_drop_key();
        switch (key.kind) {
        case PageKey::Kind::save_picture: return Wait::save_asked;
        case PageKey::Kind::undo: return Wait::undo_asked;
        case PageKey::Kind::redo: return Wait::redo_asked;
        case PageKey::Kind::none:
        case PageKey::Kind::code: break;
        }
    }
}

PageKey next_page_key()
{
    // A drawing's codes are for the graphics screen, which never opened.
    page_drop_codes();
    for (;;) {
        wait_for_page_key();
        const PageInput input = peek_page_input();
        if (input.kind == PageInput::Kind::none) continue;
        page_drop_key();
        // Text has no pen to steer and nothing to take back: only keys count.
        if (input.kind == PageInput::Kind::key && input.key.kind == PageKey::Kind::code) return input.key;
    }
}

}  // namespace korvestan
