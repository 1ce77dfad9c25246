// Feeds the window's key decoding any key-down and any text that SDL could hand over.
// Beyond never reading out of bounds, it holds the decoding to what the program relies on:
//  - a key-down gives nothing, one code, or 0 and a scan code (ten times over for Shift
//    with an arrow), and without Ctrl the one code is Backspace's, Tab's, Enter's or
//    Esc's, or a shifted keypad key's character;
//  - typed text gives only printable codes (32 to 126 and 128 to 255, and 20 and 21,
//    the codes of the pilcrow and the section sign), never more than the event holds,
//    and each code's own character, typed, gives that code back;
//  - code page 437 text built from any codes decodes to exactly those codes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cp437.h"
#include "core/utf8.h"
#include "devices/key_table.h"
#include "devices/window/window_keys.h"

namespace {

using korvestan::KeyCodes;

bool printable(std::uint8_t code) { return (code >= 0x20 && code < 0x7F) || code >= 0x80; }
// A DOS keyboard types the pilcrow and the section sign, which code page 437 keeps
// among the control codes' pictures.
bool typable(std::uint8_t code) { return printable(code) || code == 20 || code == 21; }

// The text that typing these codes' characters gives.
std::string typed(const KeyCodes& codes)
{
    std::string text;
    for (std::size_t i = 0; i < codes.count; ++i) korvestan::append_utf8(text, korvestan::unicode_from_cp437(codes.codes[i]));
    return text;
}

void check_key(FuzzedDataProvider& in)
{
    SDL_Keysym key{};
    key.sym = in.ConsumeIntegral<SDL_Keycode>();
    key.mod = in.ConsumeIntegral<Uint16>();
    // SDL gives only scan codes of its own enumeration; a value beyond it is no SDL_Scancode.
    key.scancode = static_cast<SDL_Scancode>(in.ConsumeIntegralInRange(0, SDL_NUM_SCANCODES - 1));
    const KeyCodes codes = korvestan::codes_for_key(key);
    // Shift with an arrow gives ten of that arrow's pairs; any other key at most one pair.
    if (codes.count > 2) {
        if (!korvestan::is_shifted_arrow(key) || codes.count != 20) std::abort();
        for (std::size_t i = 0; i < codes.count; i += 2)
            if (codes.codes[i] != 0 || codes.codes[i + 1] != codes.codes[1]) std::abort();
        return;
    }
    if (codes.count == 2 && codes.codes[0] != 0) std::abort();
    // Without Ctrl (or with Alt too) a lone code is one of the named keys that have a
    // character: Backspace, Tab, Enter, Esc; or a keypad key's own character, which
    // Shift gives with Num Lock off where the keymap types nothing for it.
    const bool ctrl_only = (key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT);
    const bool keypad = (key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_0) || key.sym == SDLK_KP_PERIOD;
    const bool keypad_typed = keypad && (key.mod & KMOD_SHIFT) && !(key.mod & KMOD_NUM);
    if (codes.count == 1 && !ctrl_only) {
        const std::uint8_t code = codes.codes[0];
        const bool named = code == 8 || code == 9 || code == 13 || code == 27;
        const bool keypad_character = keypad_typed && ((code >= '0' && code <= '9') || code == '.');
        if (!named && !keypad_character) std::abort();
    }
}

void check_text(FuzzedDataProvider& in)
{
    const std::string text = in.ConsumeRemainingBytesAsString();
    const KeyCodes codes = korvestan::codes_for_text(text);
    if (codes.count > KeyCodes::capacity || codes.count > text.size()) std::abort();
    for (std::size_t i = 0; i < codes.count; ++i)
        if (!typable(codes.codes[i])) std::abort();
    if (!(korvestan::codes_for_text(typed(codes)) == codes)) std::abort();
}

void check_round_trip(FuzzedDataProvider& in)
{
    KeyCodes wanted;
    while (in.remaining_bytes() > 0 && wanted.count < KeyCodes::capacity) {
        const auto code = in.ConsumeIntegral<std::uint8_t>();
        if (printable(code)) wanted.push(code);
    }
    if (!(korvestan::codes_for_text(typed(wanted)) == wanted)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: check_key(in); break;
    case 1: check_text(in); break;
    default: check_round_trip(in); break;
    }
    return 0;
}
