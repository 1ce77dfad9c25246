#pragma once

#include <chrono>

#include "devices/device.h"
#include "devices/terminal/terminal_choice.h"
#include "devices/terminal/terminal_output.h"
#include "devices/terminal/terminal_probe.h"

namespace korvestan {

struct AskedTerminal {
    TerminalAnswers said;
    bool all_answered = false;  // false: the last answers may still come, late
    // The longest wait for the next byte of an answer begun: how far apart a slow link
    // brings the bytes of one sequence (0 where each came whole).
    std::chrono::milliseconds byte_gap{0};
};

// Asks the terminal (already in key mode, so that nothing echoes) what it shows, as far
// as is worth asking for `wanted` at `place` (terminal_choice.h), and reads its answers
// until the last has come or `bound_ms` has passed. Inside tmux the questions for
// pixels go through its passthrough, to the terminal outside. The largest sixel image
// is asked after the rest, only of a terminal that says it shows sixel.
AskedTerminal ask_terminal(TerminalOutput& output, TerminalPainting wanted, const TerminalPlace& place, int bound_ms);

}  // namespace korvestan
