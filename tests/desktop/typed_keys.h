#pragma once

#include <string>
#include <vector>

namespace korvestan::testing {

// A key as a person types it, in the words of the tools that type into a desktop,
// and the codes the program reads for it.
struct TypedKey {
    const char* xdotool;  // as `xdotool key` names it
    const char* wtype;    // as wtype types it: a key name after -k, or the text itself;
                          // null where wtype is not asked to type this key
    bool wtype_named;     // wtype's form is a key name (-k), not text
    std::string codes;
};

// The one scenario of "typed keys draw what the same codes draw offscreen", shared by
// the window on X, the window on Wayland and the key journal of a window session.
// Arrows, digits and capitals move the pen and pick colours; "*" picks black, from
// the main keys and from the keypad alike. Esc, which ends it, is each test's own.
inline const std::vector<TypedKey> typed_keys = {
    {"Right", "Right", true, {0, 'M'}},
    {"Right", "Right", true, {0, 'M'}},
    {"4", "4", false, "4"},
    {"Down", "Down", true, {0, 'P'}},
    {"Down", "Down", true, {0, 'P'}},
    {"shift+m", "M", false, "M"},
    {"shift+m", "M", false, "M"},
    {"2", "2", false, "2"},
    {"KP_Up", "Up", true, {0, 'H'}},
    {"shift+h", "H", false, "H"},
    {"shift+8", nullptr, false, "*"},
    {"Left", nullptr, false, {0, 'K'}},
    {"KP_Multiply", nullptr, false, "*"},
    {"shift+k", nullptr, false, "K"},
    {"9", nullptr, false, "9"},
    {"shift+p", nullptr, false, "P"},
    {"Up", nullptr, false, {0, 'H'}},
    {"Up", nullptr, false, {0, 'H'}},
    {"Up", nullptr, false, {0, 'H'}},
};

// The keys as xdotool's words.
inline std::vector<std::string> xdotool_words(const std::vector<TypedKey>& keys)
{
    std::vector<std::string> words;
    words.reserve(keys.size());
    for (const TypedKey& key : keys) words.push_back(key.xdotool);
    return words;
}

// The keys that wtype types, as its arguments.
inline std::vector<std::string> wtype_arguments(const std::vector<TypedKey>& keys)
{
    std::vector<std::string> arguments;
    for (const TypedKey& key : keys) {
        if (!key.wtype) continue;
        if (key.wtype_named) arguments.push_back("-k");
        arguments.push_back(key.wtype);
    }
    return arguments;
}

// The codes that the keys give; on Wayland, of those that wtype types.
inline std::string codes_of(const std::vector<TypedKey>& keys, bool wtype_only = false)
{
    std::string codes;
    for (const TypedKey& key : keys)
        if (!wtype_only || key.wtype) codes += key.codes;
    return codes;
}

}  // namespace korvestan::testing
