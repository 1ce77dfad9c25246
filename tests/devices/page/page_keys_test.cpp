// The page's key-downs as the program receives them.
#include "devices/page/page_keys.h"

#include <gtest/gtest.h>

namespace korvestan {
namespace {

// A row gives the event's key name, physical key name, then the Ctrl, Alt and Meta flags; flags
// left out keep their defaults.
struct Case {
    const char* what;
    PageKeyEvent event;
    PageKey expected;
};

// Value-initialised, so the rows that expect nothing rely on a default PageKey being the one that
// carries no key.
constexpr PageKey none{};
constexpr PageKey save{PageKey::Kind::save_picture, {}};
// The flag keeps equal numbers apart: plain(77) is the letter M, while extended(77) is the right
// arrow.
constexpr PageKey plain(std::uint8_t code) { return {PageKey::Kind::code, {false, code}}; }
constexpr PageKey extended(std::uint8_t scan) { return {PageKey::Kind::code, {true, scan}}; }

// Ctrl with a letter gives its place in the alphabet, capital or not: c is 3 and Z is 26. A
// Cyrillic letter has no such place, so the physical KeyA gives 1. Ctrl and Alt together count as
// AltGr and type the character, though either alone can leave the key to the browser.
const Case cases[] = {
    {"arrow", {"ArrowRight", "ArrowRight"}, extended(77)},
    {"arrow with Ctrl still moves", {"ArrowUp", "ArrowUp", true}, extended(72)},
    {"keypad with NumLock off arrives named", {"End", "Numpad1"}, extended(79)},
    {"function key", {"F10", "F10"}, extended(68)},
    {"F12 past the first ten", {"F12", "F12"}, extended(134)},
    {"Escape", {"Escape", "Escape"}, plain(27)},
    {"Enter", {"Enter", "NumpadEnter"}, plain(13)},
    {"digit", {"5", "Digit5"}, plain('5')},
    {"star from Shift+8", {"*", "Digit8"}, plain('*')},
    {"capital", {"M", "KeyM"}, plain('M')},
    {"space", {" ", "Space"}, plain(' ')},
    {"accented letter as code page 437", {"\xC3\xA9", "KeyE"}, plain(130)},
    {"character without a code page 437 code", {"\xE2\x82\xAC", "KeyE"}, none},
    {"Ctrl+letter", {"c", "KeyC", true}, plain(3)},
    {"Ctrl+capital", {"Z", "KeyZ", true}, plain(26)},
    {"Ctrl+letter on a layout without Latin letters", {"\xD1\x84", "KeyA", true}, plain(1)},
    {"Ctrl+digit is the browser's", {"0", "Digit0", true}, none},
    {"Ctrl+F5 saves the picture", {"F5", "F5", true}, save},
    {"F5 alone is a key", {"F5", "F5"}, extended(63)},
    {"Alt+letter is the browser's", {"f", "KeyF", false, true}, none},
    {"Alt+F4 is the browser's", {"F4", "F4", false, true}, none},
    {"Ctrl+Alt (AltGr) types its character", {"@", "KeyQ", true, true}, plain('@')},
    {"Meta is the system's", {"c", "KeyC", false, false, true}, none},
    {"dead key", {"Dead", "BracketLeft"}, none},
    {"modifier alone", {"Shift", "ShiftLeft"}, none},
    {"unnamed key", {"Unidentified", ""}, none},
    {"empty key", {"", ""}, none},
    {"two characters", {"ab", "KeyA"}, none},
    {"damaged UTF-8", {"\xC3", "KeyE"}, none},
    {"control character typed", {"\x7F", ""}, none},
};

TEST(PageKeys, TranslatesKeyDowns)
{
    for (const Case& c : cases) EXPECT_EQ(translate_page_key(c.event), c.expected) << c.what;
}

TEST(PageKeys, EveryNamedKeyIsTranslated)
{
    // The page keeps these from the browser; each must then reach the program.
    for (std::string_view name : page_named_keys()) {
        // No physical name and no modifiers: the key's name alone must be enough, and a modifier
        // could change the kind, as Ctrl does for F5.
        const PageKey key = translate_page_key({name, ""});
        EXPECT_EQ(key.kind, PageKey::Kind::code) << name;
    }
}

}  // namespace
}  // namespace korvestan
