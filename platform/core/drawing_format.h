#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvestan {

// A drawing file: one line of text that names the format and its version, then the
// key codes that the program took, one byte a code, in the order taken, session after
// session. The program is deterministic, so the codes are the whole drawing.
inline constexpr std::string_view drawing_magic = "KORVESTAN drawing ";
inline constexpr int drawing_format_version = 1;
inline constexpr std::string_view drawing_header = "KORVESTAN drawing 1\n";
// The header line is short; a longer first line is not ours.
inline constexpr std::size_t drawing_header_limit = 80;

enum class DrawingCheck { ok, not_a_drawing, newer_version };

struct DrawingBytes {
    DrawingCheck check = DrawingCheck::not_a_drawing;
    int version = 0;                     // ok and newer_version: the version the file says
    std::span<const std::uint8_t> codes;  // ok: every code after the header line
};

// Checks the header line and finds the codes. A later version may put more after its
// number on the header line; this version writes none.
DrawingBytes read_drawing_bytes(std::span<const std::uint8_t> bytes);

// True when the codes end in the first half of a two-code key (0 and no second code):
// what a crash in the middle of writing a key leaves.
bool ends_in_half_key(std::span<const std::uint8_t> codes);

// The codes to give the program to bring the screen back as it was left: all of them
// but each session's ending Esc (27), without a half key at the end.
std::vector<std::uint8_t> codes_to_replay(std::span<const std::uint8_t> codes);

}  // namespace korvestan
