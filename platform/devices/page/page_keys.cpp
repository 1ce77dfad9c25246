#include "devices/page/page_keys.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/cp437.h"
#include "core/utf8.h"

namespace korvestan {

namespace {

struct NamedKeyName {
    std::string_view name;
    NamedKey key;
};

// Browsers name these keys the same on every layout; the keypad's keys with NumLock
// off already arrive under the names of the keys they stand for.
constexpr std::array named_key_names = {
    NamedKeyName{"ArrowUp", NamedKey::up},          NamedKeyName{"ArrowDown", NamedKey::down},
    NamedKeyName{"ArrowLeft", NamedKey::left},      NamedKeyName{"ArrowRight", NamedKey::right},
    NamedKeyName{"Home", NamedKey::home},           NamedKeyName{"End", NamedKey::end},
    NamedKeyName{"PageUp", NamedKey::page_up},      NamedKeyName{"PageDown", NamedKey::page_down},
    NamedKeyName{"Insert", NamedKey::insert},       NamedKeyName{"Delete", NamedKey::delete_key},
    NamedKeyName{"F1", NamedKey::f1},               NamedKeyName{"F2", NamedKey::f2},
    NamedKeyName{"F3", NamedKey::f3},               NamedKeyName{"F4", NamedKey::f4},
    NamedKeyName{"F5", NamedKey::f5},               NamedKeyName{"F6", NamedKey::f6},
    NamedKeyName{"F7", NamedKey::f7},               NamedKeyName{"F8", NamedKey::f8},
    NamedKeyName{"F9", NamedKey::f9},               NamedKeyName{"F10", NamedKey::f10},
    NamedKeyName{"F11", NamedKey::f11},             NamedKeyName{"F12", NamedKey::f12},
    NamedKeyName{"Escape", NamedKey::escape},       NamedKeyName{"Enter", NamedKey::enter},
    NamedKeyName{"Backspace", NamedKey::backspace}, NamedKeyName{"Tab", NamedKey::tab},
};

std::optional<NamedKey> named_key_for(std::string_view name)
{
    for (const NamedKeyName& row : named_key_names)
        if (row.name == name) return row.key;
    return std::nullopt;
}

// The one character that `text` (UTF-8) holds; nothing for none, several, or damage.
std::optional<char32_t> single_character(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const Utf8Step step = decode_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (step.kind != Utf8Step::character || step.length != text.size()) return std::nullopt;
    return step.value;
}

// Ctrl plus a letter: the letter typed where the layout has one, else the physical key.
std::optional<std::uint8_t> control_code_of(const PageKeyEvent& event)
{
    if (event.key.size() == 1)
        if (const auto code = control_code_for(event.key[0])) return code;
    if (event.code.size() == 4 && event.code.substr(0, 3) == "Key") return control_code_for(event.code[3]);
    return std::nullopt;
}

PageKey code_key(PcKeyCode code) { return {PageKey::Kind::code, code}; }

bool is_arrow(NamedKey key)
{
    return key == NamedKey::up || key == NamedKey::down || key == NamedKey::left || key == NamedKey::right;
}

// Ctrl+Z takes back, Ctrl+Y and Ctrl+Shift+Z give back, as in every editor; the page
// keeps them, and the program never sees them as keys. By the letter typed, as for
// any Ctrl+letter, so that they sit where the user's layout has them.
std::optional<PageKey::Kind> undo_request(const PageKeyEvent& event, std::uint8_t control)
{
    constexpr std::uint8_t ctrl_y = 25, ctrl_z = 26;
    if (control == ctrl_z) return event.shift ? PageKey::Kind::redo : PageKey::Kind::undo;
    if (control == ctrl_y) return PageKey::Kind::redo;
    return std::nullopt;
}

}  // namespace

PageKey translate_page_key(const PageKeyEvent& event)
{
    // Keys with the system's or the browser's own modifier stay theirs.
    if (event.meta) return {};
    if (const auto named = named_key_for(event.key)) {
        if (*named == NamedKey::f5 && event.ctrl) return {PageKey::Kind::save_picture, {}};
        if (event.alt) return {};
        PageKey key = code_key(pc_code_for(*named));
        if (event.shift && is_arrow(*named)) key.times = shift_arrow_steps;
        return key;
    }
    if (event.ctrl && !event.alt) {
        const auto control = control_code_of(event);
        if (!control) return {};
        if (const auto request = undo_request(event, *control)) return {*request, {}};
        return code_key({false, *control});
    }
    // Ctrl with Alt is how some systems report AltGr, which types characters.
    if (event.alt && !event.ctrl) return {};
    const auto character = single_character(event.key);
    // Control characters come as named keys (Enter, Tab); a copy would double them.
    if (!character || *character < 0x20 || *character == 0x7F) return {};
    if (const auto code = cp437_from_unicode(*character)) return code_key({false, *code});
    return {};
}

const std::vector<std::string_view>& page_named_keys()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        all.reserve(named_key_names.size());
        for (const NamedKeyName& row : named_key_names) all.push_back(row.name);
        return all;
    }();
    return names;
}

}  // namespace korvestan
