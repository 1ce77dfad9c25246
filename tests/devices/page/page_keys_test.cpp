// The page's key-downs as the program receives them.
#include "devices/page/page_keys.h"

#include <gtest/gtest.h>

#include "pc_keys.h"
#include "typed_characters.h"

namespace korvestan {
namespace {

// One key-down and what it must become; `what` is printed when the two differ.
struct Case {
    const char* what;
    PageKeyEvent event;
    PageKey expected;
};

// The value expected when the program is to receive nothing, as for keys left to the browser or
// the system.
constexpr PageKey none{};
constexpr PageKey save{PageKey::Kind::save_picture, {}};
constexpr PageKey undo{PageKey::Kind::undo, {}};
constexpr PageKey redo{PageKey::Kind::redo, {}};
// The flag in the code pair tells the two forms apart: false for a key of one code, true for one
// that the PC sends as 0 followed by a scan code, such as 0, 77 for Right.
constexpr PageKey plain(std::uint8_t code) { return {PageKey::Kind::code, {false, code}}; }
constexpr PageKey extended(std::uint8_t scan) { return {PageKey::Kind::code, {true, scan}}; }
// One key-down stands for ten moves through its count, not through ten separate keys.
constexpr PageKey ten_times(PageKey key)
{
    key.times = 10;
    return key;
}
// A key-down with Shift held.
constexpr PageKeyEvent shifted(PageKeyEvent event)
{
    // Shift is set by name, as the initialiser lists below give only key, code, Ctrl, Alt and
    // Meta, in that order.
    event.shift = true;
    return event;
}

// How a page's key-downs name the PC's keys without a character (tests/support/pc_keys.h).
struct KeyForm {
    // The name as pc_keys has it, by which the expected codes are looked up; `how` only tells
    // forms of the same key apart in a failure.
    const char* key;
    const char* how;
    PageKeyEvent event;
};

// A key may have several forms. Where key and physical code disagree, as in End from Numpad1, the
// key's name decides.
const std::vector<KeyForm> key_forms = {
    {"Up", "arrow", {"ArrowUp", "ArrowUp"}},
    {"Down", "arrow", {"ArrowDown", "ArrowDown"}},
    {"Left", "arrow", {"ArrowLeft", "ArrowLeft"}},
    {"Right", "arrow", {"ArrowRight", "ArrowRight"}},
    {"Up", "arrow with Ctrl still moves", {"ArrowUp", "ArrowUp", true}},
    {"Home", "key", {"Home", "Home"}},
    {"End", "key", {"End", "End"}},
    {"End", "keypad with NumLock off arrives named", {"End", "Numpad1"}},
    {"PageUp", "key", {"PageUp", "PageUp"}},
    {"PageDown", "key", {"PageDown", "PageDown"}},
    {"Insert", "key", {"Insert", "Insert"}},
    {"Delete", "key", {"Delete", "Delete"}},
    {"F1", "key", {"F1", "F1"}},
    {"F2", "key", {"F2", "F2"}},
    {"F3", "key", {"F3", "F3"}},
    {"F4", "key", {"F4", "F4"}},
    {"F5", "F5 alone is a key", {"F5", "F5"}},
    {"F6", "key", {"F6", "F6"}},
    {"F7", "key", {"F7", "F7"}},
    {"F8", "key", {"F8", "F8"}},
    {"F9", "key", {"F9", "F9"}},
    {"F10", "key", {"F10", "F10"}},
    {"F11", "key", {"F11", "F11"}},
    {"F12", "past the first ten", {"F12", "F12"}},
    {"Esc", "key", {"Escape", "Escape"}},
    {"Enter", "keypad", {"Enter", "NumpadEnter"}},
    {"Enter", "key", {"Enter", "Enter"}},
    {"Backspace", "key", {"Backspace", "Backspace"}},
    {"Tab", "key", {"Tab", "Tab"}},
};

TEST(PageKeys, EveryFormOfAPcKeyGivesItsCodes)
{
    // Guards the table itself: a key without a character that is added to pc_keys fails here until
    // it gets a form.
    EXPECT_EQ(pc_keys_without_a_form(key_forms), std::vector<std::string>{});
    for (const KeyForm& form : key_forms) {
        const std::vector<std::uint8_t> codes = pc_codes(form.key);
        // Two codes mean an extended key whose second code is the scan: Up is 0, 72 and becomes
        // extended(72). Enter has the single code 13 and becomes plain(13). An empty list makes
        // at() throw, which fails the test.
        const PageKey expected = codes.size() == 2 ? extended(codes[1]) : plain(codes.at(0));
        EXPECT_EQ(translate_page_key(form.event), expected) << form.key << ", " << form.how;
    }
}

// Ctrl with a letter gives its place in the alphabet, so c gives 3. The typed letter counts first:
// z from KeyY is undo. Only where it is not Latin does the physical key stand in, so a Cyrillic
// letter on KeyA gives 1. Ctrl and Alt together are AltGr and type the character, while Alt alone
// or Meta gives nothing. Shift multiplies arrows by ten but leaves Home and Enter single.
// Characters are UTF-8 and come out in code page 437: the bytes C3 A9 give 130, while the euro
// sign has no code there and gives none.
const Case cases[] = {
    {"digit", {"5", "Digit5"}, plain('5')},
    {"star from Shift+8", {"*", "Digit8"}, plain('*')},
    {"capital", {"M", "KeyM"}, plain('M')},
    {"space", {" ", "Space"}, plain(' ')},
    {"accented letter as code page 437", {"\xC3\xA9", "KeyE"}, plain(130)},
    {"character without a code page 437 code", {"\xE2\x82\xAC", "KeyE"}, none},
    {"Ctrl+letter", {"c", "KeyC", true}, plain(3)},
    {"Ctrl+capital", {"C", "KeyC", true}, plain(3)},
    {"Ctrl+Z takes back", {"z", "KeyZ", true}, undo},
    {"Ctrl+Z with Caps Lock on takes back", {"Z", "KeyZ", true}, undo},
    {"Ctrl+Z where the layout has Z on another key", {"z", "KeyY", true}, undo},
    {"Ctrl+Z on a layout without Latin letters", {"\xD1\x8F", "KeyZ", true}, undo},
    {"Ctrl+Y gives back", {"y", "KeyY", true}, redo},
    {"Ctrl+Shift+Z gives back", shifted({"Z", "KeyZ", true}), redo},
    {"Ctrl+Shift+Y gives back", shifted({"Y", "KeyY", true}), redo},
    {"Shift+Right moves ten pixels", shifted({"ArrowRight", "ArrowRight"}), ten_times(extended(77))},
    {"Shift+Up moves ten pixels", shifted({"ArrowUp", "ArrowUp"}), ten_times(extended(72))},
    {"Ctrl+Shift+Left moves ten pixels", shifted({"ArrowLeft", "ArrowLeft", true}), ten_times(extended(75))},
    {"Shift+Home is Home once", shifted({"Home", "Home"}), extended(71)},
    {"Shift+Enter is Enter once", shifted({"Enter", "Enter"}), plain(13)},
    {"Alt+Shift+Right is the browser's", shifted({"ArrowRight", "ArrowRight", false, true}), none},
    {"Ctrl+letter on a layout without Latin letters", {"\xD1\x84", "KeyA", true}, plain(1)},
    {"Ctrl+digit is the browser's", {"0", "Digit0", true}, none},
    {"Ctrl+F5 saves the picture", {"F5", "F5", true}, save},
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

// The typed characters every device shares, each as the key-down's character.
TEST(PageKeys, TypedCharactersAreDecodedStrictly)
{
    for (const TypedCharacter& c : typed_characters) {
        // A character without a code must give nothing at all. The physical key is KeyQ
        // throughout, so a result that followed the key instead of the character would show up as
        // a mismatch.
        const PageKey expected = c.code ? plain(*c.code) : none;
        EXPECT_EQ(translate_page_key({c.utf8, "KeyQ"}), expected) << c.what;
    }
}

TEST(PageKeys, EveryNamedKeyIsTranslated)
{
    // The page keeps these from the browser; each must then reach the program.
    for (std::string_view name : page_named_keys()) {
        // The physical code is left empty, so the name alone must be enough. Only the kind is
        // checked here, not which code comes out.
        const PageKey key = translate_page_key({name, ""});
        EXPECT_EQ(key.kind, PageKey::Kind::code) << name;
    }
}

}  // namespace
}  // namespace korvestan
