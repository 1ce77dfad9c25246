#pragma once

#include <optional>
#include <string_view>

namespace korvestan {

// The console in text mode: standard output and the keyboard of the terminal.

// Writes everything at once; a failed write is dropped, as the console does.
void write_to_standard_output(std::string_view text);

// One key byte: from the terminal in raw mode without echo (restored before it
// returns, and on a fatal signal), or from standard input when that is not a
// terminal. Nothing at end of input.
std::optional<unsigned char> read_key_from_terminal();

}  // namespace korvestan
