#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvestan {

// What a run of bytes from a terminal's keyboard means on the PC's keyboard.
struct DecodedKeys {
    std::vector<std::uint8_t> codes;  // getch's codes: a character, or 0 then a scan code
    std::size_t consumed = 0;         // bytes used; the rest wait for more input or for room
    int screen_saves = 0;             // Ctrl+F5 presses, which the device handles itself
};

// Decodes the xterm (CSI and SS3, with modifier parameters), vt220 (CSI n ~), Linux
// console and kitty keyboard (CSI code u) forms, control bytes and UTF-8 text (as
// code page 437). Replies and strings that are no key (device attributes, APC, OSC)
// are skipped. At most `room` codes are produced, never half a key.
//
// A sequence cut short at the end is left unconsumed, waiting for its rest, unless
// `input_complete` says no more is coming soon: then a lone ESC is the Esc key and
// the bytes of an unfinished sequence are dropped.
DecodedKeys decode_terminal_keys(std::span<const std::uint8_t> bytes, std::size_t room, bool input_complete);

}  // namespace korvestan
