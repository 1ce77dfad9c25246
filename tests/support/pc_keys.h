#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvestan {

// The PC keyboard's codes for its keys without a character, as getch gives them: one
// code, or 0 and the key's scan code. Each device's key test runs its own forms of
// these keys (a terminal's escape sequences, a window's key symbols, a page's key
// names) against this one table, and gives every key at least one form.
struct PcKey {
    const char* name;
    std::vector<std::uint8_t> codes;
};

inline const PcKey pc_keys[] = {
    {"Up", {0, 72}},      {"Down", {0, 80}},      {"Left", {0, 75}},   {"Right", {0, 77}},
    {"Home", {0, 71}},    {"End", {0, 79}},       {"PageUp", {0, 73}}, {"PageDown", {0, 81}},
    {"Insert", {0, 82}},  {"Delete", {0, 83}},    {"F1", {0, 59}},     {"F2", {0, 60}},
    {"F3", {0, 61}},      {"F4", {0, 62}},        {"F5", {0, 63}},     {"F6", {0, 64}},
    {"F7", {0, 65}},      {"F8", {0, 66}},        {"F9", {0, 67}},     {"F10", {0, 68}},
    {"F11", {0, 133}},    {"F12", {0, 134}},      {"Esc", {27}},       {"Enter", {13}},
    {"Backspace", {8}},   {"Tab", {9}},
};

// The codes of the key called `name` in the table; empty for a name it lacks.
inline std::vector<std::uint8_t> pc_codes(std::string_view name)
{
    for (const PcKey& key : pc_keys)
        if (name == key.name) return key.codes;
    return {};
}

// The table's keys that none of `named` (a device's forms' key names) gives.
template <typename Form>
std::vector<std::string> pc_keys_without_a_form(const std::vector<Form>& forms)
{
    std::vector<std::string> missing;
    for (const PcKey& key : pc_keys) {
        bool found = false;
        for (const Form& form : forms) found = found || std::string_view(form.key) == key.name;
        if (!found) missing.push_back(key.name);
    }
    return missing;
}

}  // namespace korvestan
