#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    void write_anew(Screen& screen, std::string_view text);
    void put(Screen& screen, unsigned char c);
    void next_line(Screen& screen);
    bool run_already_shown(const Screen& screen, std::string_view run);

    int column_ = 1;
    int row_ = 1;

    // A text printed again in the same place (the prompt, every pass) is compared with
    // the screen as a whole, a row of pixels at a time, instead of cell by cell: its
    // pixels are rendered once and kept.
    struct RenderedRun {
        int column = 0;
        int row = 0;
        std::string text;
        bool rendered = false;
        std::vector<std::uint64_t> pixels;  // 16 lines of one 64-bit word a cell
    };
    std::array<RenderedRun, 2> runs_;
    std::size_t next_run_ = 0;

    // The last text written, where the cursor was before and after it, and the cells it
    // covers. Each cell takes the glyph written last, so the same text written again
    // from the same place, over pixels that nothing has drawn on since, changes nothing
    // but the cursor: a long drawing given again pays for no text at its every key.
    struct LastWrite {
        std::string text;
        int from_column = 0, from_row = 0, to_column = 0, to_row = 0;
        IntRect area;
        bool repeatable = false;  // not when it scrolled the screen
    };
    LastWrite last_;
    void covered(int column, int row, int cells);
};

}  // namespace korvestan
