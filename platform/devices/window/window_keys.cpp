/*
 * Turns an SDL key-down or a piece of typed text into PC key codes, keeping no state between
 * calls. For a key-down, codes_for_key tries Ctrl+letter, then a keypad character, then a named
 * key, and the first that matches gives the codes. Keys that match none give an empty result, and
 * their characters come through codes_for_text. edit_key_for stands apart: codes_for_key does not
 * consult it.
 */
#include "devices/window/window_keys.h"

#include "core/cp437.h"
#include "core/utf8.h"

namespace korvestan {

std::optional<NamedKey> named_key_for(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_UP: return NamedKey::up;
    case SDLK_DOWN: return NamedKey::down;
    case SDLK_LEFT: return NamedKey::left;
    case SDLK_RIGHT: return NamedKey::right;
    case SDLK_HOME: return NamedKey::home;
    case SDLK_END: return NamedKey::end;
    case SDLK_PAGEUP: return NamedKey::page_up;
    case SDLK_PAGEDOWN: return NamedKey::page_down;
    case SDLK_INSERT: return NamedKey::insert;
    case SDLK_DELETE: return NamedKey::delete_key;
    case SDLK_F1: return NamedKey::f1;
    case SDLK_F2: return NamedKey::f2;
    case SDLK_F3: return NamedKey::f3;
    case SDLK_F4: return NamedKey::f4;
    case SDLK_F5: return NamedKey::f5;
    case SDLK_F6: return NamedKey::f6;
    case SDLK_F7: return NamedKey::f7;
    case SDLK_F8: return NamedKey::f8;
    case SDLK_F9: return NamedKey::f9;
    case SDLK_F10: return NamedKey::f10;
    case SDLK_F11: return NamedKey::f11;
    case SDLK_F12: return NamedKey::f12;
    case SDLK_ESCAPE: return NamedKey::escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return NamedKey::enter;
    case SDLK_BACKSPACE: return NamedKey::backspace;
    case SDLK_TAB: return NamedKey::tab;
    default: break;
    }
    // Shift turns the keypad the other way for as long as it is held, as on the PC.
    if (((key.mod & KMOD_NUM) != 0) != ((key.mod & KMOD_SHIFT) != 0)) return std::nullopt;
    // Reached with NumLock and Shift both on or both off; with just one of them the keypad types,
    // so 8 is up here but a digit with NumLock alone.
    switch (key.sym) {
    case SDLK_KP_8: return NamedKey::up;
    case SDLK_KP_2: return NamedKey::down;
    case SDLK_KP_4: return NamedKey::left;
    case SDLK_KP_6: return NamedKey::right;
    case SDLK_KP_7: return NamedKey::home;
    case SDLK_KP_1: return NamedKey::end;
    case SDLK_KP_9: return NamedKey::page_up;
    case SDLK_KP_3: return NamedKey::page_down;
    case SDLK_KP_0: return NamedKey::insert;
    case SDLK_KP_PERIOD: return NamedKey::delete_key;
    default: return std::nullopt;
    }
}

std::optional<std::uint8_t> keypad_character_of(const SDL_Keysym& key)
{
    if ((key.mod & KMOD_NUM) || !(key.mod & KMOD_SHIFT)) return std::nullopt;
    if (key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_9) return static_cast<std::uint8_t>('1' + (key.sym - SDLK_KP_1));
    if (key.sym == SDLK_KP_0) return '0';
    if (key.sym == SDLK_KP_PERIOD) return '.';
    return std::nullopt;
}

std::optional<std::uint8_t> control_code_of(const SDL_Keysym& key)
{
    // Ctrl with Alt held is no control code, so such a key falls through to the other lookups.
    if (!(key.mod & KMOD_CTRL) || (key.mod & KMOD_ALT)) return std::nullopt;
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return control_code_for(static_cast<char>(key.sym));
    // On a Cyrillic layout the key in the Z position has a symbol outside a to z, so its scancode
    // gives 'z'. This relies on SDL numbering the letter scancodes consecutively.
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return control_code_for(static_cast<char>('a' + (key.scancode - SDL_SCANCODE_A)));
    return std::nullopt;
}

bool is_shifted_arrow(const SDL_Keysym& key)
{
    const bool arrow = key.sym == SDLK_UP || key.sym == SDLK_DOWN || key.sym == SDLK_LEFT || key.sym == SDLK_RIGHT;
    return arrow && (key.mod & KMOD_SHIFT) != 0;
}

std::optional<EditKey> edit_key_for(const SDL_Keysym& key)
{
    const std::optional<std::uint8_t> control = control_code_of(key);
    // codes_for_key gives Ctrl+Z a control code like any other letter, so a caller that wants the
    // edit key must ask here first.
    if (control == control_code_for('z')) return (key.mod & KMOD_SHIFT) ? EditKey::redo : EditKey::undo;
    if (control == control_code_for('y')) return EditKey::redo;
    return std::nullopt;
}

KeyCodes codes_for_key(const SDL_Keysym& key)
{
    KeyCodes codes;
    if (const auto control = control_code_of(key)) {
        codes.push(*control);
    } else if (const auto character = keypad_character_of(key)) {
        codes.push(*character);
    } else if (const auto named = named_key_for(key)) {
        const PcKeyCode code = pc_code_for(*named);
        // Ten extended arrows make 20 codes, within KeyCodes::capacity; push silently drops what
        // goes beyond it, so a larger repeat could be cut short, even between a 0 and its code.
        for (int i = 0; i < (is_shifted_arrow(key) ? 10 : 1); ++i) {
            if (code.extended) codes.push(0);
            codes.push(code.code);
        }
    }
    return codes;
}

KeyCodes codes_for_text(std::string_view text)
{
    KeyCodes codes;
    std::span<const std::uint8_t> rest{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    while (!rest.empty()) {
        // Each pass must consume at least one byte or the loop would not end. For example, C3 A9
        // is one step, U+00E9, which code page 437 has as 0x82.
        const Utf8Step step = decode_utf8(rest);
        // Text cut short in the middle of a character: the rest of it is no character either.
        rest = rest.subspan(step.kind == Utf8Step::incomplete ? 1 : step.length);
        if (step.kind != Utf8Step::character || step.value < 0x20 || step.value == 0x7F) continue;
        if (const auto code = cp437_from_unicode(step.value)) codes.push(*code);
    }
    return codes;
}

}  // namespace korvestan
