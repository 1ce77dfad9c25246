#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvestan {

// One character typed, as UTF-8, and the code page 437 code the program gets for it,
// or none. Every device decodes typed text with the one strict decoder, and each
// device's key test runs these rows through its own way in: a terminal's bytes, a
// window's text input, a page's key name.
struct TypedCharacter {
    const char* what;
    std::string utf8;
    std::optional<std::uint8_t> code;
};

inline const TypedCharacter typed_characters[] = {
    {"a letter", "q", 'q'},
    {"an accented letter", "\xc3\xa9", 0x82},
    {"a capital with diaeresis", "\xc3\x84", 0x8E},
    {"sharp s", "\xc3\x9f", 0xE1},
    {"a shade block, three bytes", "\xe2\x96\x91", 0xB0},
    // Code page 437 keeps these two among its control codes' pictures, and DOS keyboards
    // type them there (German Shift+3, French Shift+!).
    {"the section sign", "\xc2\xa7", 21},
    {"the pilcrow", "\xc2\xb6", 20},
    {"a character without a code", "\xe2\x82\xac", std::nullopt},
    {"a character of four bytes without a code", "\xf0\x9f\x98\x80", std::nullopt},
    // An overlong form would smuggle in a control code, 0 (half an extended key) or Esc.
    {"0 overlong in four bytes", "\xf0\x80\x80\x80", std::nullopt},
    {"Esc overlong in three bytes", "\xe0\x80\x9b", std::nullopt},
    {"a letter overlong in three bytes", "\xe0\x81\x81", std::nullopt},
    {"0 overlong in two bytes", "\xc0\x80", std::nullopt},
    {"a letter overlong in two bytes", "\xc1\x81", std::nullopt},
    {"a UTF-16 surrogate", "\xed\xa0\x80", std::nullopt},
    {"a value past Unicode", "\xf4\x90\x80\x80", std::nullopt},
    {"a lead byte past Unicode", "\xf5\x80\x80\x80", std::nullopt},
    {"a lone continuation byte", "\x80", std::nullopt},
    {"a byte that never begins UTF-8", "\xff", std::nullopt},
    {"a character cut short", "\xe2\x96", std::nullopt},
};

}  // namespace korvestan
