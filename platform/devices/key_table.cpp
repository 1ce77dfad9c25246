/*
 * Turns keys known by name, and Ctrl with a letter, into PC key codes, each result depending on
 * the argument alone. Rows marked true hold a scan code, to be queued after a 0; the others hold a
 * character code.
 */
#include "devices/key_table.h"

#include <array>

#include "core/escape_code.h"

namespace korvestan {

namespace {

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
    NamedKeyRow{NamedKey::escape, {false, escape_code}},   NamedKeyRow{NamedKey::enter, {false, 13}},
    NamedKeyRow{NamedKey::backspace, {false, 8}}, NamedKeyRow{NamedKey::tab, {false, 9}},
};

}  // namespace

PcKeyCode pc_code_for(NamedKey key)
{
    for (const auto& row : named_keys)
        if (row.key == key) return row.code;
    // Reached only by a key without a row in named_keys, so a new NamedKey needs one: this default
    // is a plain code 0, which reads as the first half of an extended key.
    return {};
}

// Some results equal a named key's code: 'h' gives 8 like Backspace, 'i' 9 like Tab, 'm' 13 like
// Enter.
std::optional<std::uint8_t> control_code_for(char letter)
{
    if (letter >= 'a' && letter <= 'z') return static_cast<std::uint8_t>(letter - 'a' + 1);
    if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint8_t>(letter - 'A' + 1);
    return std::nullopt;
}

}  // namespace korvestan
