#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvestan {

// The first character of UTF-8 text, decoded strictly: an overlong form, a surrogate
// and a value past Unicode are no characters, since an overlong form would smuggle in
// a control code, 0 (half an extended key) or Esc.
struct Utf8Step {
    enum Kind { character, invalid, incomplete } kind = invalid;
    std::size_t length = 0;  // bytes taken: the character's, or those to skip past damage
    char32_t value = 0;      // for a character
};

// `bytes` must not be empty. Damage is skipped as the shortest run that cannot begin a
// character; incomplete means the bytes end inside a character that may still come whole.
Utf8Step decode_utf8(std::span<const std::uint8_t> bytes);

// Adds the UTF-8 form of the character `c` to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace korvestan
