#pragma once

#include <string_view>
#include <vector>

#include "devices/key_table.h"

namespace korvestan {

// A browser key-down as the page hands it over: the event's `key` and `code`
// strings and the modifiers held.
struct PageKeyEvent {
    std::string_view key;   // "a", "*", "ArrowRight", "F5", "Dead", ...
    std::string_view code;  // the physical key: "KeyA", "Digit8", ...
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool shift = false;
};

// What a key-down means to the program: nothing (the browser's own key, or a
// character without a code page 437 code), a key code given `times` times in a row
// (Shift with an arrow moves ten pixels), or one of the page's own requests: save the
// screen, take back the last key, give back the last key taken back.
struct PageKey {
    enum class Kind { none, code, save_picture, undo, redo };
    Kind kind = Kind::none;
    PcKeyCode code;
    int times = 1;
    bool operator==(const PageKey&) const = default;
};

// How far Shift with an arrow moves the pen, in pixels (arrow keys).
inline constexpr int shift_arrow_steps = 10;

PageKey translate_page_key(const PageKeyEvent& event);

// The `key` names of the keys without a character that the program is given, for
// the page to keep them from acting on the page itself (scrolling, leaving the canvas).
const std::vector<std::string_view>& page_named_keys();

}  // namespace korvestan
