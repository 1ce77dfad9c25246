#pragma once

#include <cstdint>
#include <optional>

namespace korvestan {

// Keys that a device sees by name rather than by the character they type.
enum class NamedKey {
    up, down, left, right, home, end, page_up, page_down, insert, delete_key,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    escape, enter, backspace, tab,
};

// What getch delivers for a named key: a character code, or 0 followed by a scan code.
struct PcKeyCode {
    bool extended = false;   // true: 0 then `code`
    std::uint8_t code = 0;
    bool operator==(const PcKeyCode&) const = default;
};

PcKeyCode pc_code_for(NamedKey key);

// Ctrl plus a letter (either case) gives 1 to 26; nothing for other characters.
std::optional<std::uint8_t> control_code_for(char letter);

// The code page 437 code of a Unicode character, or nothing where it has none.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);
// The Unicode character that a code page 437 code stands for.
char32_t unicode_from_cp437(std::uint8_t code);

}  // namespace korvestan
