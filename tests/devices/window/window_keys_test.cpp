// What the window's key events mean, without a window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devices/window/window_keys.h"
#include "pc_keys.h"
#include "typed_characters.h"

using namespace korvestan;

namespace {

// Checks codes_for_key, edit_key_for and codes_for_text against tables of hand-built key events
// and strings. For keys, keysym() builds the SDL event, the function under test turns it into a
// result, and the loop compares that with the row's expected value. Code results pass through
// codes(), which copies just the first `count` entries of the fixed buffer into a vector of ints,
// so unused slots cannot affect a comparison. Keys are tested apart from text because a plain
// letter gives no code on key-down and arrives as text instead.
std::vector<int> codes(const KeyCodes& given) { return {given.codes.begin(), given.codes.begin() + given.count}; }

// Repeats the whole sequence, not each element: {0, 72} becomes 0, 72, 0, 72 and so on, 20 numbers
// in all.
std::vector<int> ten_times(const std::vector<int>& key)
{
    std::vector<int> codes;
    for (int i = 0; i < 10; ++i) codes.insert(codes.end(), key.begin(), key.end());
    return codes;
}

SDL_Keysym keysym(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN)
{
    // Zeroed first, so the fields not set below have a fixed value.
    SDL_Keysym key{};
    key.sym = sym;
    key.mod = mod;
    key.scancode = scancode;
    return key;
}

// How the window sees the PC's keys without a character (tests/support/pc_keys.h).
struct KeyForm {
    // Looked up by pc_codes(), so the spelling must be one that pc_keys.h knows.
    const char* key;
    // Goes into the failure message alone; it tells apart rows that share a key.
    const char* how;
    SDL_Keysym keysym;
};

// One key may have several rows, all expecting the same codes. A keypad row without KMOD_NUM
// stands for NumLock off. With NumLock on, Shift turns the keypad back to navigation, so KP_8 with
// KMOD_NUM and a Shift must match Up.
const std::vector<KeyForm> key_forms = {
    {"Up", "arrow", keysym(SDLK_UP)},
    {"Down", "arrow", keysym(SDLK_DOWN)},
    {"Left", "arrow", keysym(SDLK_LEFT)},
    {"Right", "arrow", keysym(SDLK_RIGHT)},
    {"Right", "arrow with Ctrl", keysym(SDLK_RIGHT, KMOD_CTRL, SDL_SCANCODE_RIGHT)},
    {"Home", "key", keysym(SDLK_HOME)},
    {"End", "key", keysym(SDLK_END)},
    {"PageUp", "key", keysym(SDLK_PAGEUP)},
    {"PageDown", "key", keysym(SDLK_PAGEDOWN)},
    {"Insert", "key", keysym(SDLK_INSERT)},
    {"Delete", "key", keysym(SDLK_DELETE)},
    {"F1", "key", keysym(SDLK_F1)},
    {"F2", "key", keysym(SDLK_F2)},
    {"F3", "key", keysym(SDLK_F3)},
    {"F4", "key", keysym(SDLK_F4)},
    {"F5", "key", keysym(SDLK_F5)},
    {"F6", "key", keysym(SDLK_F6)},
    {"F7", "key", keysym(SDLK_F7)},
    {"F8", "key", keysym(SDLK_F8)},
    {"F9", "key", keysym(SDLK_F9)},
    {"F10", "key", keysym(SDLK_F10)},
    {"F11", "key", keysym(SDLK_F11)},
    {"F12", "key", keysym(SDLK_F12)},
    {"Esc", "key", keysym(SDLK_ESCAPE)},
    {"Enter", "key", keysym(SDLK_RETURN)},
    {"Enter", "keypad", keysym(SDLK_KP_ENTER)},
    {"Backspace", "key", keysym(SDLK_BACKSPACE)},
    {"Tab", "key", keysym(SDLK_TAB)},
    {"Up", "keypad 8, NumLock off", keysym(SDLK_KP_8)},
    {"Up", "keypad 8, NumLock on with Shift", keysym(SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT)},
    {"PageDown", "keypad 3, NumLock on with right Shift", keysym(SDLK_KP_3, KMOD_NUM | KMOD_RSHIFT)},
    {"Down", "keypad 2, NumLock off", keysym(SDLK_KP_2)},
    {"Left", "keypad 4, NumLock off", keysym(SDLK_KP_4)},
    {"Right", "keypad 6, NumLock off", keysym(SDLK_KP_6)},
    {"Home", "keypad 7, NumLock off", keysym(SDLK_KP_7)},
    {"End", "keypad 1, NumLock off", keysym(SDLK_KP_1)},
    {"PageUp", "keypad 9, NumLock off", keysym(SDLK_KP_9)},
    {"PageDown", "keypad 3, NumLock off", keysym(SDLK_KP_3)},
    {"Insert", "keypad 0, NumLock off", keysym(SDLK_KP_0)},
    {"Delete", "keypad point, NumLock off", keysym(SDLK_KP_PERIOD)},
};

TEST(WindowKeys, EveryFormOfAPcKeyGivesItsCodes)
{
    // Guards the table itself: the loop below can test just the keys that have a row. Comparing
    // with an empty list makes a failure print the names returned.
    EXPECT_EQ(pc_keys_without_a_form(key_forms), std::vector<std::string>{});
    for (const KeyForm& form : key_forms) {
        // Bytes here, widened to int below to match what codes() returns.
        const std::vector<std::uint8_t> expected = pc_codes(form.key);
        EXPECT_EQ(codes(codes_for_key(form.keysym)), std::vector<int>(expected.begin(), expected.end()))
            << form.key << ", " << form.how;
    }
}

TEST(WindowKeys, KeyDownsGiveTheirCodes)
{
    const struct {
        const char* what;
        SDL_Keysym key;
        // Empty means the key-down gives no code. Shift with an arrow needs 20 entries, ten pairs,
        // so KeyCodes must hold at least that many.
        std::vector<int> codes;
    } cases[] = {
        {"keypad 8, NumLock on: it types", keysym(SDLK_KP_8, KMOD_NUM), {}},
        {"keypad 8, NumLock off with Shift: it types", keysym(SDLK_KP_8, KMOD_LSHIFT), {'8'}},
        {"keypad 0, NumLock off with Shift", keysym(SDLK_KP_0, KMOD_RSHIFT), {'0'}},
        {"keypad point, NumLock off with Shift", keysym(SDLK_KP_PERIOD, KMOD_LSHIFT), {'.'}},
        {"keypad 5, NumLock off with Shift", keysym(SDLK_KP_5, KMOD_LSHIFT), {'5'}},
        {"a letter types, through text", keysym(SDLK_a), {}},
        {"Ctrl+A", keysym(SDLK_a, KMOD_LCTRL, SDL_SCANCODE_A), {1}},
        {"Ctrl+Z, right Ctrl", keysym(SDLK_z, KMOD_RCTRL, SDL_SCANCODE_Z), {26}},
        {"Ctrl+letter of a non-Latin layout, by its place", keysym(0x0444, KMOD_CTRL, SDL_SCANCODE_A), {1}},
        {"Ctrl+Alt+A is no control code", keysym(SDLK_a, KMOD_CTRL | KMOD_ALT, SDL_SCANCODE_A), {}},
        {"Ctrl+digit", keysym(SDLK_1, KMOD_CTRL, SDL_SCANCODE_1), {}},
        {"a key with no meaning here", keysym(SDLK_CAPSLOCK), {}},
        {"Shift+Up: ten arrows", keysym(SDLK_UP, KMOD_LSHIFT), ten_times({0, 72})},
        {"Shift+Left, right Shift", keysym(SDLK_LEFT, KMOD_RSHIFT), ten_times({0, 75})},
        {"Ctrl+Shift+Down: Shift still counts", keysym(SDLK_DOWN, KMOD_SHIFT | KMOD_CTRL), ten_times({0, 80})},
        {"Shift+Right with NumLock on", keysym(SDLK_RIGHT, KMOD_SHIFT | KMOD_NUM), ten_times({0, 77})},
        {"Shift+Home: one key", keysym(SDLK_HOME, KMOD_SHIFT), {0, 71}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codes(codes_for_key(c.key)), c.codes);
    }
}

// Undo and redo belong to the window; the letters go by the layout, as Ctrl+letter does.
TEST(WindowKeys, CtrlZUndoesAndCtrlYOrCtrlShiftZRedoes)
{
    const struct {
        const char* what;
        SDL_Keysym key;
        // nullopt means the key is no edit. codes_for_key still gives 26 for Ctrl+Z, so a caller
        // has to consult both functions and choose between their answers.
        std::optional<EditKey> edit;
    } cases[] = {
        {"Ctrl+Z", keysym(SDLK_z, KMOD_LCTRL, SDL_SCANCODE_Z), EditKey::undo},
        {"right Ctrl+Z", keysym(SDLK_z, KMOD_RCTRL, SDL_SCANCODE_Z), EditKey::undo},
        {"Ctrl+Z where a German layout has it (the Y key's place)", keysym(SDLK_z, KMOD_CTRL, SDL_SCANCODE_Y), EditKey::undo},
        {"Ctrl+Y", keysym(SDLK_y, KMOD_CTRL, SDL_SCANCODE_Y), EditKey::redo},
        {"Ctrl+Shift+Z", keysym(SDLK_z, KMOD_CTRL | KMOD_LSHIFT, SDL_SCANCODE_Z), EditKey::redo},
        {"Z alone types", keysym(SDLK_z, KMOD_NONE, SDL_SCANCODE_Z), std::nullopt},
        {"Ctrl+Alt+Z is no undo", keysym(SDLK_z, KMOD_CTRL | KMOD_ALT, SDL_SCANCODE_Z), std::nullopt},
        {"Ctrl+X is the program's", keysym(SDLK_x, KMOD_CTRL, SDL_SCANCODE_X), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(edit_key_for(c.key), c.edit);
    }
}

// The typed characters every device shares; the character after each comes through whole.
TEST(WindowKeys, TypedCharactersAreDecodedStrictly)
{
    for (const TypedCharacter& c : typed_characters) {
        std::vector<int> expected;
        // A character without a code adds nothing, leaving 'z' as the whole expected result.
        if (c.code) expected.push_back(*c.code);
        // Shows that decoding resumes at the right byte: a decoder that took one byte too many
        // would lose the 'z'.
        expected.push_back('z');
        EXPECT_EQ(codes(codes_for_text(c.utf8 + "z")), expected) << c.what;
    }
}

TEST(WindowKeys, TextGivesCodePage437Codes)
{
    using namespace std::string_literals;
    const struct {
        // A std::string, with the s suffix on the literals, keeps an embedded zero: "a\0b"s has
        // three bytes, where a plain C string would end after the 'a'.
        std::string text;
        // Text that gives more codes than fit is cut at KeyCodes::capacity without an error. The
        // row of 40 letters shows this as long as the capacity stays below 40.
        std::vector<int> codes;
    } cases[] = {
        {"", {}},
        {"\xC3\xA9"s, {130}},
        {"a\0b"s, {'a', 'b'}},          // a stray zero byte is a control character
        {"\xF4\x90\x80\x80x"s, {'x'}},  // beyond Unicode: no code
        {"\xC3"s, {}},                  // cut short at the very end
        {"\xF0\x9F"s, {}},
        {std::string(40, 'q'), std::vector<int>(KeyCodes::capacity, 'q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codes(codes_for_text(c.text)), c.codes);
    }
}

}  // namespace
