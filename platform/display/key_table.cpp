/*
 * Turns named keys, Ctrl letters and typed characters into PC key codes, and code page 437 bytes
 * back into Unicode. It works from constant tables and simple arithmetic, so no state is kept and
 * calls may come in any order. Both code page directions read cp437_upper_half, so from 0x80 up
 * they are exact inverses. Below 0x20 and at 0x7F they are not: those codes become pictures on the
 * way out, but a picture has no way back to its code.
 */
#include "key_table.h"

#include <array>

namespace korvestan {

namespace {

// One line of the table that pc_code_for searches. The key is stored in the row, so the order of
// the rows is free and need not follow the enum.
struct NamedKeyRow {
    NamedKey key;
    PcKeyCode code;
};

// The PC keyboard's codes. Keys without a character come as 0 and a scan code.
constexpr std::array named_keys = {
    NamedKeyRow{NamedKey::up, {true, 72}},        NamedKeyRow{NamedKey::down, {true, 80}},
    NamedKeyRow{NamedKey::left, {true, 75}},      NamedKeyRow{NamedKey::right, {true, 77}},
    NamedKeyRow{NamedKey::home, {true, 71}},      NamedKeyRow{NamedKey::end, {true, 79}},
    NamedKeyRow{NamedKey::page_up, {true, 73}},   NamedKeyRow{NamedKey::page_down, {true, 81}},
    NamedKeyRow{NamedKey::insert, {true, 82}},    NamedKeyRow{NamedKey::delete_key, {true, 83}},
    NamedKeyRow{NamedKey::f1, {true, 59}},        NamedKeyRow{NamedKey::f2, {true, 60}},
    NamedKeyRow{NamedKey::f3, {true, 61}},        NamedKeyRow{NamedKey::f4, {true, 62}},
    NamedKeyRow{NamedKey::f5, {true, 63}},        NamedKeyRow{NamedKey::f6, {true, 64}},
    NamedKeyRow{NamedKey::f7, {true, 65}},        NamedKeyRow{NamedKey::f8, {true, 66}},
    NamedKeyRow{NamedKey::f9, {true, 67}},        NamedKeyRow{NamedKey::f10, {true, 68}},
    NamedKeyRow{NamedKey::f11, {true, 133}},      NamedKeyRow{NamedKey::f12, {true, 134}},
    NamedKeyRow{NamedKey::escape, {false, 27}},   NamedKeyRow{NamedKey::enter, {false, 13}},
    NamedKeyRow{NamedKey::backspace, {false, 8}}, NamedKeyRow{NamedKey::tab, {false, 9}},
};

// Code page 437 codes 128 to 255.
constexpr std::array<char32_t, 128> cp437_upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 437's pictures for the control codes 1 to 31 and 127; code 0 is blank.
constexpr std::array<char32_t, 32> cp437_control_pictures = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

}  // namespace

PcKeyCode pc_code_for(NamedKey key)
{
    for (const auto& row : named_keys)
        if (row.key == key) return row.code;
    // Every name in the enum has a row today, so this is reached only when one is added without
    // its row. The result is then a plain code 0, not an extended one.
    return {};
}

// Some results equal a named key's code: Ctrl+M gives 13, as Enter does, and Ctrl+H gives 8, as
// Backspace does. A reader of the codes cannot tell them apart.
std::optional<std::uint8_t> control_code_for(char letter)
{
    // The range test comes before the subtraction, which keeps the result within 1 to 26: 'c'
    // gives 99 - 97 + 1 = 3.
    if (letter >= 'a' && letter <= 'z') return static_cast<std::uint8_t>(letter - 'a' + 1);
    if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint8_t>(letter - 'A' + 1);
    return std::nullopt;
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t c)
{
    // Typed text: plain ASCII passes through; other characters take their code page 437 code.
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    // The position in the table is the code less 0x80. For example, U+00E9 stands at index 2 and
    // gives 0x82.
    for (std::size_t i = 0; i < cp437_upper_half.size(); ++i)
        if (cp437_upper_half[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    // Also the answer for the control pictures and U+2302, which the loop does not search.
    return std::nullopt;
}

char32_t unicode_from_cp437(std::uint8_t code)
{
    // The three tests split the byte range so that neither table is read out of bounds: 0xE1 reads
    // index 97, which is U+00DF.
    if (code >= 0x80) return cp437_upper_half[code - 0x80];
    // Code 13 gives the note U+266A here, not a carriage return, and code 0 gives U+0000 rather
    // than a space.
    if (code < 0x20) return cp437_control_pictures[code];
    if (code == 0x7F) return 0x2302;
    return code;
}

}  // namespace korvestan
