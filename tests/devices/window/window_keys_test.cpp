// What the window's key events mean, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/window/window_keys.h"

using namespace korvestan;

namespace {

std::vector<int> codes(const KeyCodes& given) { return {given.codes.begin(), given.codes.begin() + given.count}; }

SDL_Keysym keysym(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN)
{
    SDL_Keysym key{};
    key.sym = sym;
    key.mod = mod;
    key.scancode = scancode;
    return key;
}

TEST(WindowKeys, KeyDownsGiveTheirCodes)
{
    const struct {
        const char* what;
        SDL_Keysym key;
        std::vector<int> codes;
    } cases[] = {
        {"arrow", keysym(SDLK_LEFT), {0, 75}},
        {"arrow with shift", keysym(SDLK_UP, KMOD_SHIFT), {0, 72}},
        {"F11", keysym(SDLK_F11), {0, 133}},
        {"keypad Enter", keysym(SDLK_KP_ENTER), {13}},
        {"keypad 8, NumLock off", keysym(SDLK_KP_8), {0, 72}},
        {"keypad 8, NumLock on: it types", keysym(SDLK_KP_8, KMOD_NUM), {}},
        {"keypad point, NumLock off", keysym(SDLK_KP_PERIOD), {0, 83}},
        {"a letter types, through text", keysym(SDLK_a), {}},
        {"Ctrl+A", keysym(SDLK_a, KMOD_LCTRL, SDL_SCANCODE_A), {1}},
        {"Ctrl+Z, right Ctrl", keysym(SDLK_z, KMOD_RCTRL, SDL_SCANCODE_Z), {26}},
        {"Ctrl+letter of a non-Latin layout, by its place", keysym(0x0444, KMOD_CTRL, SDL_SCANCODE_A), {1}},
        {"Ctrl+Alt+A is no control code", keysym(SDLK_a, KMOD_CTRL | KMOD_ALT, SDL_SCANCODE_A), {}},
        {"Ctrl+arrow is the arrow", keysym(SDLK_RIGHT, KMOD_CTRL, SDL_SCANCODE_RIGHT), {0, 77}},
        {"Ctrl+digit", keysym(SDLK_1, KMOD_CTRL, SDL_SCANCODE_1), {}},
        {"a key with no meaning here", keysym(SDLK_CAPSLOCK), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codes(codes_for_key(c.key)), c.codes);
    }
}

TEST(WindowKeys, TextGivesCodePage437Codes)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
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
