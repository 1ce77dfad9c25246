#pragma once

#include <string>

namespace korvestan {

// The control sequence that puts the terminal's cursor at `row` and `column`,
// counted from 0 (the terminal counts from 1).
inline std::string cursor_move(int row, int column)
{
    return "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace korvestan
