#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/screen.h"
#include "devices/terminal/terminal_fit.h"

namespace korvestan {

// How colours are told to a terminal that shows only characters.
enum class CellColours { direct, indexed_256, ansi_16 };

// What a cell shows of its two output pixels, one above the other (so that they are
// square): both, as an upper half block (U+2580) whose foreground is the upper one
// and background the lower; or, where the terminal's characters are not UTF-8 and
// there is no half block, one colour, a space on it: the one that is not black where
// they differ, so that a thin line is not lost.
enum class CellShape { half_blocks, whole_cells };

// The screen drawn as character cells of `shape`. The canvas remembers what each cell
// shows and rewrites only the cells whose colours changed.
class CellCanvas {
public:
    // The terminal's text area, in cells; the screen shrunk to fit it.
    CellCanvas(int columns, int rows, CellColours colours);
    // The part of the screen in `fit`'s view, at that fit, centred in the text area.
    CellCanvas(int columns, int rows, CellColours colours, const PixelFit& fit,
               CellShape shape = CellShape::half_blocks);

    // Escape sequences that bring the cells up to date with `changed` of `screen`.
    std::string update(const Screen& screen, const IntRect& changed);
    // Everything drawn again, from a cleared terminal (first frame, new size or palette).
    std::string redraw(const Screen& screen);

    const PixelFit& fit() const { return fit_; }
    int first_column() const { return first_column_; }
    int first_row() const { return first_row_; }

private:
    struct Cell {
        std::uint8_t top = 0xFF, bottom = 0xFF;  // 0xFF: not known to be shown
        bool operator==(const Cell&) const = default;
    };

    void append_colour(std::string& out, std::uint8_t colour, bool background, const Palette& palette) const;

    CellColours colours_;
    PixelFit fit_;
    bool whole_cells_ = false;
    int columns_ = 0, rows_ = 0;            // cells the screen takes
    int first_column_ = 0, first_row_ = 0;  // where it starts, 0-based, centred
    std::vector<Cell> shown_;
};

// The EGA colour's number among the 16 ANSI colours, which come in another order.
int ansi_number_of_ega(std::uint8_t colour);
// The nearest colour of the 256-colour palette (its cube and grey ramp).
int xterm_256_index_of(const Rgb& colour);

}  // namespace korvestan
