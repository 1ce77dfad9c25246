#pragma once

#include <string_view>

namespace korvestan {

// The console in text mode: standard output and the keyboard of the terminal.

// Writes everything at once; a failed write is dropped, as the console does.
void write_to_standard_output(std::string_view text);

struct TerminalKey {
    enum class Result { key, end_of_input, terminated };
    Result result = Result::end_of_input;
    unsigned char code = 0;
};

// One key: from the terminal in raw mode without echo, or one byte from standard
// input when that is not a terminal. A key that the terminal sends as an escape
// sequence (an arrow, a function key) is taken whole, so that none of it is left for
// whoever reads the terminal next; its first byte, Esc, is the code. The terminal's
// settings are restored before this returns, while the process is stopped (Ctrl+Z,
// SIGTSTP) and on a second termination signal; raw mode comes back when the process
// continues. terminated: a termination signal arrived while waiting.
TerminalKey read_key_from_terminal();

}  // namespace korvestan
