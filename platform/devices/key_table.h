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

}  // namespace korvestan
