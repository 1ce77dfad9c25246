#include "devices/terminal/terminal_keys.h"

#include <optional>

#include "core/cp437.h"
#include "core/escape_code.h"
#include "core/utf8.h"
#include "devices/key_table.h"

namespace korvestan {

namespace {

// Longer than any key or reply we know: a sequence still going past this is noise,
// which is dropped as it comes rather than held, so that garbage can never stall the
// keys behind it, nor turn into keys itself.
constexpr std::size_t longest_sequence = 256;

// One step of the decoder: the bytes one key (or one ignored sequence) takes.
struct Step {
    enum Kind { key, ignored, incomplete } kind = ignored;
    std::size_t length = 0;
    std::optional<PcKeyCode> code;
    DeviceRequest request = DeviceRequest::none;
    bool switch_zoom = false;
    bool attributes_answer = false;
    bool answer = false;                        // a terminal's answer, whole
    SequenceRest rest = SequenceRest::none;     // all taken, and the sequence goes on
    int repeat = 1;                             // times the key comes (Shift with an arrow: ten)
    PointerReport pointer = {};                 // with DeviceRequest::pointer
};

struct CsiParameters {
    char prefix = 0;  // '?', '>', '<', '=' for private replies; 0 for keys
    int values[4] = {0, 0, 0, 0};
    int count = 0;
};

Step incomplete() { return {Step::incomplete, 0, {}}; }

Step request(DeviceRequest asked, std::size_t length) { return {Step::ignored, length, {}, asked}; }

// Shift with an arrow moves ten times as far: ten of the arrow, each as if typed.
constexpr int shifted_arrow_repeat = 10;

Step named(NamedKey key, std::size_t length) { return {Step::key, length, pc_code_for(key)}; }

// xterm encodes modifiers as 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
bool has_ctrl(int modifier_parameter) { return modifier_parameter > 1 && ((modifier_parameter - 1) & 4); }
bool has_alt(int modifier_parameter) { return modifier_parameter > 1 && ((modifier_parameter - 1) & 2); }
bool has_shift(int modifier_parameter) { return modifier_parameter > 1 && ((modifier_parameter - 1) & 1); }

bool is_arrow(NamedKey key)
{
    return key == NamedKey::up || key == NamedKey::down || key == NamedKey::left || key == NamedKey::right;
}

// A key named by a sequence with xterm's modifier parameter: Shift alone with an arrow
// repeats it.
Step modified(NamedKey key, int modifier_parameter, std::size_t length)
{
    Step step = named(key, length);
    if (modifier_parameter == 2 && is_arrow(key)) step.repeat = shifted_arrow_repeat;
    return step;
}

// The control bytes that ask the device for undo and redo rather than being keys.
std::optional<DeviceRequest> request_of_control(std::uint8_t byte)
{
    if (byte == 0x1A) return DeviceRequest::undo;  // Ctrl+Z
    if (byte == 0x19) return DeviceRequest::redo;  // Ctrl+Y
    return std::nullopt;
}

// A mouse report's button byte (xterm's: 0 to 2 the buttons, +4 Shift, +8 Meta, +16
// Ctrl, +32 motion, +64 the wheel): the left button pressed, or held in a motion, asks
// the device to steer the pen; everything else is dropped.
Step mouse_report(int button, bool released, int x, int y, std::size_t length)
{
    const int without_modifiers = button & ~(4 | 8 | 16);
    if (released || (without_modifiers != 0 && without_modifiers != 32) || x < 1 || y < 1)
        return {Step::ignored, length, {}};
    Step step = request(DeviceRequest::pointer, length);
    step.pointer = {x, y};
    return step;
}

Step zoom_switch(std::size_t length) { return {Step::ignored, length, {}, DeviceRequest::none, true}; }

Step answer(std::size_t length, bool attributes = false)
{
    Step step{Step::ignored, length, {}, DeviceRequest::none, false, attributes};
    step.answer = length <= longest_sequence;
    step.attributes_answer = attributes && step.answer;
    return step;
}

// All of `length` taken, a sequence too long to hold going on past it.
Step going_on(std::size_t length, SequenceRest rest)
{
    Step step{Step::ignored, length, {}};
    step.rest = rest;
    return step;
}

std::optional<NamedKey> key_for_final(char final)
{
    switch (final) {
    case 'A': return NamedKey::up;
    case 'B': return NamedKey::down;
    case 'C': return NamedKey::right;
    case 'D': return NamedKey::left;
    case 'H': return NamedKey::home;
    case 'F': return NamedKey::end;
    case 'P': return NamedKey::f1;
    case 'Q': return NamedKey::f2;
    case 'R': return NamedKey::f3;
    case 'S': return NamedKey::f4;
    default: return std::nullopt;
    }
}

std::optional<NamedKey> key_for_tilde(int number)
{
    switch (number) {
    case 1:
    case 7: return NamedKey::home;
    case 2: return NamedKey::insert;
    case 3: return NamedKey::delete_key;
    case 4:
    case 8: return NamedKey::end;
    case 5: return NamedKey::page_up;
    case 6: return NamedKey::page_down;
    case 11: return NamedKey::f1;
    case 12: return NamedKey::f2;
    case 13: return NamedKey::f3;
    case 14: return NamedKey::f4;
    case 15: return NamedKey::f5;
    case 17: return NamedKey::f6;
    case 18: return NamedKey::f7;
    case 19: return NamedKey::f8;
    case 20: return NamedKey::f9;
    case 21: return NamedKey::f10;
    case 23: return NamedKey::f11;
    case 24: return NamedKey::f12;
    default: return std::nullopt;
    }
}

// A key in kitty's keyboard protocol: CSI unicode-code ; modifiers u.
Step kitty_key(const CsiParameters& p, std::size_t length)
{
    const int code = p.values[0];
    const int modifiers = p.count > 1 ? p.values[1] : 1;
    switch (code) {
    case 27: return named(NamedKey::escape, length);
    case 13: return has_alt(modifiers) ? zoom_switch(length) : named(NamedKey::enter, length);
    case 9: return named(NamedKey::tab, length);
    case 127: return named(NamedKey::backspace, length);
    default: break;
    }
    if (code < 0x20 || code > 0x10FFFF) return {Step::ignored, length, {}};
    if (has_ctrl(modifiers) && code < 0x80) {
        // kitty tells Ctrl+Shift+Z from Ctrl+Z: the editors' other redo.
        if ((code == 'z' || code == 'Z') && has_shift(modifiers)) return request(DeviceRequest::redo, length);
        if (const auto control = control_code_for(static_cast<char>(code))) {
            if (const auto asked = request_of_control(*control)) return request(*asked, length);
            return {Step::key, length, PcKeyCode{false, *control}};
        }
    }
    if (const auto cp437 = cp437_from_unicode(static_cast<char32_t>(code)))
        return {Step::key, length, PcKeyCode{false, *cp437}};
    return {Step::ignored, length, {}};
}

// ESC [ ...: `at` is the index just past the '['.
Step control_sequence(std::span<const std::uint8_t> b, std::size_t at)
{
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (at < b.size() && b[at] == '[') {
        if (at + 1 >= b.size()) return incomplete();
        const std::uint8_t letter = b[at + 1];
        if (letter >= 'A' && letter <= 'E')
            return named(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (letter - 'A')), at + 2);
        return {Step::ignored, at + 2, {}};
    }
    CsiParameters p;
    std::size_t i = at;
    if (i < b.size() && (b[i] == '?' || b[i] == '>' || b[i] == '<' || b[i] == '=')) p.prefix = static_cast<char>(b[i++]);
    bool in_sub = false;  // kitty's "code:shifted" parts after the first are skipped
    for (;; ++i) {
        if (i >= b.size()) return i >= longest_sequence ? going_on(i, SequenceRest::control) : incomplete();
        const std::uint8_t c = b[i];
        if (c >= '0' && c <= '9') {
            if (!in_sub && p.count < 4) {
                int& v = p.values[p.count];
                if (v < 10000000) v = v * 10 + (c - '0');
            }
            continue;
        }
        if (c == ';') {
            if (p.count < 4) ++p.count;
            in_sub = false;
            continue;
        }
        if (c == ':') {
            in_sub = true;
            continue;
        }
        if (c >= 0x3C && c <= 0x3F) continue;  // private markers inside: not a key
        if (c >= 0x20 && c <= 0x2F) continue;  // intermediates
        if (c >= 0x40 && c <= 0x7E) break;     // the final byte
        // A control byte inside a sequence: the sequence was broken; the byte is a key.
        return {Step::ignored, i, {}};
    }
    if (p.count < 4) ++p.count;
    const std::size_t length = i + 1;
    const char final = static_cast<char>(b[i]);
    // Private replies, and the sizes (CSI ... t), are answers; no key ends in 't'.
    if (p.prefix == '?' && final == 'c') return answer(length, true);
    if (p.prefix == '?' || p.prefix == '>' || p.prefix == '=' || (p.prefix == 0 && final == 't')) return answer(length);
    // SGR's mouse report: CSI < button ; x ; y, M pressed or moved, m released.
    if (p.prefix == '<' && (final == 'M' || final == 'm') && p.count == 3)
        return mouse_report(p.values[0], final == 'm', p.values[1], p.values[2], length);
    if (p.prefix != 0) return {Step::ignored, length, {}};
    // The older mouse report, CSI M then three bytes of button, x and y, each plus 32.
    if (final == 'M' && i == at) {
        if (b.size() < length + 3) return incomplete();
        return mouse_report(b[length] - 32, (b[length] & 3) == 3 && !(b[length] & 64), b[length + 1] - 32,
                            b[length + 2] - 32, length + 3);
    }
    const int modifiers = p.count > 1 ? p.values[1] : 1;
    if (final == '~') {
        const auto key = key_for_tilde(p.values[0]);
        if (!key) return {Step::ignored, length, {}};
        if (*key == NamedKey::f5 && has_ctrl(modifiers)) return request(DeviceRequest::save_screen, length);
        // Ctrl+F11 switches the zoom too: every terminal passes it on (Alt+Enter is
        // xterm's full screen, and a plain Enter in mlterm).
        if (*key == NamedKey::f11 && has_ctrl(modifiers)) return zoom_switch(length);
        return named(*key, length);
    }
    if (final == 'u') return kitty_key(p, length);
    if (const auto key = key_for_final(final)) return modified(*key, modifiers, length);
    // Shift+Tab arrives as CSI Z; the PC gives it no character of its own, so Tab.
    if (final == 'Z') return named(NamedKey::tab, length);
    return {Step::ignored, length, {}};
}

// ESC O x: the application-mode cursor keys, keypad keys and F1 to F4.
Step single_shift(std::span<const std::uint8_t> b, std::size_t at)
{
    // Some terminals put a modifier digit before the letter (ESC O 5 A).
    std::size_t i = at;
    int modifiers = 0;
    for (; i < b.size() && b[i] >= '0' && b[i] <= '9' && i < at + 3; ++i) modifiers = modifiers * 10 + (b[i] - '0');
    if (i >= b.size()) return incomplete();
    const char letter = static_cast<char>(b[i]);
    if (const auto key = key_for_final(letter)) return modified(*key, modifiers, i + 1);
    if (letter == 'M') return named(NamedKey::enter, i + 1);
    if (letter < 0x20) return {Step::ignored, i, {}};
    return {Step::ignored, i + 1, {}};
}

// Where a string's body (from `at`) ends: its length with the terminator, ESC \ or
// BEL; or, unterminated, just before the next ESC that begins no terminator; nothing
// while the end is not here yet (an ESC last may begin the terminator).
struct StringEnd {
    std::optional<std::size_t> length;
    bool terminated = false;
    std::size_t held = 0;  // bytes before the end of input that may still be part of it
};

StringEnd string_end(std::span<const std::uint8_t> b, std::size_t at)
{
    for (std::size_t i = at; i < b.size(); ++i) {
        if (b[i] == 0x07) return {i + 1, true};
        if (b[i] != escape_code) continue;
        if (i + 1 >= b.size()) return {std::nullopt, false, i};
        if (b[i + 1] == '\\') return {i + 2, true};
        return {i, false};  // an unterminated string ends at the next ESC
    }
    return {std::nullopt, false, b.size()};
}

// APC, DCS, OSC, PM and SOS strings (replies such as kitty's graphics answer): skipped
// up to their terminator.
Step string_sequence(std::span<const std::uint8_t> b, std::size_t at)
{
    const StringEnd end = string_end(b, at);
    if (end.length) return end.terminated ? answer(*end.length) : Step{Step::ignored, *end.length, {}};
    return end.held >= longest_sequence ? going_on(end.held, SequenceRest::string) : incomplete();
}

// The rest of a sequence too long to hold, from the start of `b`: how much of it is
// here, and whether it still goes on.
Step rest_of_sequence(std::span<const std::uint8_t> b, SequenceRest rest)
{
    if (rest == SequenceRest::string) {
        const StringEnd end = string_end(b, 0);
        return end.length ? Step{Step::ignored, *end.length, {}} : going_on(end.held, rest);
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] >= 0x40 && b[i] <= 0x7E) return {Step::ignored, i + 1, {}};  // its final byte
        if (b[i] < 0x20) return {Step::ignored, i, {}};  // broken: the control byte is a key
    }
    return going_on(b.size(), rest);
}

Step utf8_character(std::span<const std::uint8_t> b)
{
    const Utf8Step step = decode_utf8(b);
    if (step.kind == Utf8Step::incomplete) return incomplete();
    if (step.kind == Utf8Step::character)
        if (const auto code = cp437_from_unicode(step.value)) return {Step::key, step.length, PcKeyCode{false, *code}};
    return {Step::ignored, step.length, {}};
}

Step next_step(std::span<const std::uint8_t> b)
{
    const std::uint8_t first = b[0];
    if (first == escape_code) {
        if (b.size() < 2) return incomplete();
        switch (b[1]) {
        case '[': return control_sequence(b, 2);
        case 'O': return single_shift(b, 2);
        case 'P':
        case '_':
        case ']':
        case '^':
        case 'X': return string_sequence(b, 2);
        // Two ESCs at once: the user pressed Esc twice, or Alt with a key that begins
        // with ESC; either way the first is Esc.
        case escape_code: return named(NamedKey::escape, 1);
        case 0x0D: return zoom_switch(2);  // Alt+Enter
        default:
            // Alt with a key: the PC program sees the key alone.
            return {Step::ignored, 1, {}};
        }
    }
    if (first == 0x7F || first == 0x08) return named(NamedKey::backspace, 1);
    if (first == 0x0D) return named(NamedKey::enter, 1);
    // Ctrl+Space or Ctrl+2: the PC gives 0 then 3.
    if (first == 0x00) return {Step::key, 1, PcKeyCode{true, 3}};
    if (const auto asked = request_of_control(first)) return request(*asked, 1);
    if (first < 0x80) return {Step::key, 1, PcKeyCode{false, first}};
    return utf8_character(b);
}

}  // namespace

DecodedKeys decode_terminal_keys(std::span<const std::uint8_t> bytes, std::size_t room, bool input_complete,
                                 SequenceRest inside)
{
    DecodedKeys out;
    std::size_t at = 0;
    if (inside != SequenceRest::none) {
        const Step step = rest_of_sequence(bytes, inside);
        at = step.length;
        // Nothing more is coming soon: what was left of it is over.
        if (step.rest != SequenceRest::none && !input_complete) {
            out.consumed = at;
            out.inside = step.rest;
            return out;
        }
    }
    while (at < bytes.size()) {
        const std::span<const std::uint8_t> rest = bytes.subspan(at);
        Step step = next_step(rest);
        if (step.kind == Step::incomplete) {
            if (!input_complete) break;
            // Nothing more is coming: a lone ESC is the Esc key; an unfinished sequence
            // (it can only be what is left at the end) is dropped.
            if (rest[0] == escape_code && rest.size() == 1)
                step = named(NamedKey::escape, 1);
            else
                step = {Step::ignored, rest.size(), {}};
        }
        if (step.code) {
            const std::size_t needed = (step.code->extended ? 2 : 1) * static_cast<std::size_t>(step.repeat);
            if (out.codes.size() + needed > room) break;
            for (int i = 0; i < step.repeat; ++i) {
                if (step.code->extended) out.codes.push_back(0);
                out.codes.push_back(step.code->code);
            }
        }
        if (step.attributes_answer) out.attributes_answer = true;
        if (step.answer) out.answers.insert(out.answers.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(step.length));
        if (step.switch_zoom) ++out.zoom_switches;
        at += step.length;
        if (step.rest != SequenceRest::none) {
            if (input_complete) continue;  // over: a held ESC after it is a key again
            out.inside = step.rest;
            break;
        }
        if (step.request != DeviceRequest::none) {
            out.request = step.request;
            out.pointer = step.pointer;
            break;
        }
    }
    out.consumed = at;
    return out;
}

}  // namespace korvestan
