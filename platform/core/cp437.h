#pragma once

#include <cstdint>
#include <optional>

namespace korvestan {

// The code page 437 code of a Unicode character, or nothing where it has none.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);
// The Unicode character that a code page 437 code stands for.
char32_t unicode_from_cp437(std::uint8_t code);

}  // namespace korvestan
