#pragma once

#include <cstdint>

namespace korvestan {

// Esc: the code getch gives for the key (and for end of input), and the byte that
// begins a terminal's control sequences.
inline constexpr std::uint8_t escape_code = 0x1B;

}  // namespace korvestan
