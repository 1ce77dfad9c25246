#pragma once

#include <string>

namespace korvestan {

// The control sequence that moves the terminal's cursor to a cell: `row` and `column`
// counted from 0 (the terminal counts from 1). The one cursor move of the painters.
inline std::string cursor_to(int row, int column)
{
    return "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace korvestan
