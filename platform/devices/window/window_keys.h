#pragma once

// What the window's keyboard events mean to the program, as pure functions of what
// SDL reports: no window, no SDL calls, so that any event SDL could hand over can be
// tried on them alone.
#include <SDL_keyboard.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "devices/key_table.h"

namespace korvestan {

// The codes one event gives, in order. Text events carry at most
// SDL_TEXTINPUTEVENT_TEXT_SIZE bytes, and no byte gives more than one code.
struct KeyCodes {
    static constexpr std::size_t capacity = 32;
    std::array<std::uint8_t, capacity> codes{};
    std::size_t count = 0;

    void push(std::uint8_t code)
    {
        if (count < capacity) codes[count++] = code;
    }
    bool operator==(const KeyCodes& other) const
    {
        return count == other.count && std::equal(codes.begin(), codes.begin() + count, other.codes.begin());
    }
};

// The named key that a key-down stands for. The keypad's digits and point are
// navigation keys with NumLock off, or with it on and Shift held; else they type,
// through text input.
std::optional<NamedKey> named_key_for(const SDL_Keysym& key);

// The digit or point of a keypad key with NumLock off and Shift held, as the PC types
// it there. Most keymaps type nothing there (the key stays an arrow), so the key-down
// gives it; where one does type it, the device drops that text.
std::optional<std::uint8_t> keypad_character_of(const SDL_Keysym& key);

// Ctrl+letter as 1 to 26: the letter by the layout where it is a Latin one, else by
// its place on the keyboard.
std::optional<std::uint8_t> control_code_of(const SDL_Keysym& key);

// Ctrl+Z asks to take back the last key, Ctrl+Y and Ctrl+Shift+Z to give it back (the
// letters by the layout, as for Ctrl+letter): the device's own keys, never the program's.
enum class EditKey { undo, redo };
std::optional<EditKey> edit_key_for(const SDL_Keysym& key);

// Shift with one of the four arrow keys (not the keypad's, which Shift turns into
// digits): ten arrows, each drawn as if typed, to cross the screen sooner.
bool is_shifted_arrow(const SDL_Keysym& key);

// The codes a key-down gives: Ctrl+letter, a keypad character, or a named key's PC code
// (ten times over for a shifted arrow); nothing for keys that type (their characters
// come as text) or that mean nothing here.
KeyCodes codes_for_key(const SDL_Keysym& key);

// Typed text (UTF-8, decoded strictly by core/utf8.h) as code page 437 codes. Damage,
// overlong forms and surrogates are skipped; characters without a code, and control
// characters (which come as named keys), give nothing. At most KeyCodes::capacity codes; the rest is dropped.
KeyCodes codes_for_text(std::string_view text);

}  // namespace korvestan
