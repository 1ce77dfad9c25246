#pragma once

#include "devices/device.h"
#include "devices/terminal/terminal_choice.h"
#include "devices/terminal/terminal_output.h"
#include "devices/terminal/terminal_probe.h"

namespace korvestan {

// Asks the terminal (already in key mode, so that nothing echoes) what it shows, as far
// as is worth asking for `wanted` at `place` (terminal_choice.h), and reads its answers
// until the last has come or `bound_ms` has passed. Inside tmux the questions for
// pixels go through its passthrough, to the terminal outside.
TerminalAnswers ask_terminal(TerminalOutput& output, TerminalPainting wanted, const TerminalPlace& place, int bound_ms);

}  // namespace korvestan
