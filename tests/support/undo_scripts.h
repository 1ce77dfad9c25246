#pragma once

// Scripts of keys, undos and redos, and what each must leave: the keys that remain
// (the picture is the offscreen picture of those) and the drawing file's codes. Shared
// by every device's undo tests; each types the steps in its own way.
#include <string>
#include <vector>

namespace korvestan::testing {

struct UndoStep {
    enum class Kind { key, undo, redo, redo_shifted };  // redo_shifted: Ctrl+Shift+Z
    Kind kind = Kind::key;
    const char* xdotool = nullptr;  // a key: as `xdotool key` names it
    std::string codes;              // a key: the codes it gives the program
};

inline UndoStep key_step(const char* xdotool, std::string codes) { return {UndoStep::Kind::key, xdotool, std::move(codes)}; }
inline const UndoStep undo_step{UndoStep::Kind::undo, "ctrl+z", {}};
inline const UndoStep redo_step{UndoStep::Kind::redo, "ctrl+y", {}};
inline const UndoStep redo_shifted_step{UndoStep::Kind::redo_shifted, "ctrl+shift+z", {}};

inline const UndoStep right_key = key_step("Right", {0, 'M'});
inline const UndoStep down_key = key_step("Down", {0, 'P'});
inline const UndoStep colour_key = key_step("4", "4");
inline const UndoStep capital_key = key_step("shift+h", "H");

struct UndoScript {
    const char* name;
    std::string earlier;  // the drawing file's codes before the session (sessions end in Esc)
    std::vector<UndoStep> steps;
};

// The cases every device's tests go through.
inline const std::vector<UndoScript> undo_scripts = {
    {"an arrow key goes and comes back whole", "", {right_key, down_key, undo_step, right_key, undo_step, redo_step}},
    {"a colour key is taken back with what it drew", "", {right_key, colour_key, down_key, undo_step, undo_step, down_key}},
    {"undo at the start screen does nothing", "", {undo_step, undo_step, right_key, undo_step, undo_step, capital_key}},
    {"undo goes back past an earlier session's Esc",
     std::string{0, 'M', 0, 'M'} + "4\x1b" + std::string{0, 'P'} + "\x1b",
     {down_key, undo_step, undo_step, undo_step, right_key}},
    {"redo after a new key does nothing", "", {right_key, down_key, undo_step, colour_key, redo_step, redo_shifted_step}},
    {"every undo is given back, by either redo key", std::string{0, 'P'} + "\x1b",
     {right_key, colour_key, undo_step, undo_step, undo_step, undo_step, redo_step, redo_shifted_step, redo_step, down_key}},
};

struct UndoOutcome {
    std::string picture_codes;  // the keys that remain, as the program takes them
    std::string file_codes;     // the drawing file after its header, before the Esc that ends the session
};

// What a script leaves. Undo takes back the last key (a 0 and its code together) and
// the sessions' Esc's after it; at the start it does nothing. Redo gives back the last
// key taken back until a new key is drawn.
inline UndoOutcome expected_outcome(const UndoScript& script)
{
    std::vector<std::string> file;  // keys and Esc's, as the file holds them
    for (std::size_t i = 0; i < script.earlier.size(); ++i) {
        const bool pair = script.earlier[i] == 0 && i + 1 < script.earlier.size();
        file.push_back(script.earlier.substr(i, pair ? 2 : 1));
        if (pair) ++i;
    }
    std::vector<std::string> redo;
    for (const UndoStep& step : script.steps) {
        switch (step.kind) {
        case UndoStep::Kind::key:
            file.push_back(step.codes);
            redo.clear();
            break;
        case UndoStep::Kind::undo: {
            std::size_t last = file.size();
            while (last > 0 && file[last - 1] == "\x1b") --last;
            if (last == 0) break;
            redo.push_back(file[last - 1]);
            file.resize(last - 1);
            break;
        }
        case UndoStep::Kind::redo:
        case UndoStep::Kind::redo_shifted:
            if (redo.empty()) break;
            file.push_back(redo.back());
            redo.pop_back();
            break;
        }
    }
    UndoOutcome outcome;
    for (const std::string& item : file) {
        outcome.file_codes += item;
        if (item != "\x1b") outcome.picture_codes += item;
    }
    return outcome;
}

}  // namespace korvestan::testing
