#pragma once

#include <cstdint>
#include <string_view>

#include "core/screen.h"

namespace korvestan {

// Console text on the graphics screen: 80 x 30 cells of 8 x 16 pixels, light grey
// on opaque black, with a cursor that moves as a teletype's does.
class TextGrid {
public:
    static constexpr int columns = Screen::width / 8;
    static constexpr int rows = Screen::height / 16;
    static constexpr std::uint8_t ink = 7;
    static constexpr std::uint8_t paper = 0;

    // 1-based, as the console counts.
    int column() const { return column_; }
    int row() const { return row_; }

    // A position outside the grid leaves the cursor where it is.
    void move_to(int column, int row);
    void write(Screen& screen, std::string_view text);

private:
    void put(Screen& screen, unsigned char c);
    void next_line(Screen& screen);

    int column_ = 1;
    int row_ = 1;
};

}  // namespace korvestan
