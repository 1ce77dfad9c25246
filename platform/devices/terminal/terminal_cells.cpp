/*
 * Turns the screen into escape sequences that draw it as coloured character cells, and colours
 * into the numbers terminals use. The constructor fixes the canvas's size and place; update
 * compares the cells of the changed area with shown_ and writes those that differ, while redraw
 * first forgets shown_ and then updates everything. shown_ is altered as the text is composed, so
 * each returned string has to reach the terminal in order. It holds colour indices, not colours,
 * so a new palette needs redraw.
 */
#include "devices/terminal/terminal_cells.h"

#include <algorithm>
#include <array>
#include <climits>

#include "core/palette.h"
#include "devices/terminal/cursor_move.h"

namespace korvestan {

namespace {

constexpr const char* upper_half_block = "\xE2\x96\x80";

void append_number(std::string& out, int n) { out += std::to_string(n); }

void move_to(std::string& out, int row, int column) { out += cursor_to(row, column); }

int distance(const Rgb& a, int r, int g, int b)
{
    return colour_distance(a, {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
}

}  // namespace

int ansi_number_of_ega(std::uint8_t colour)
{
    // EGA counts blue, green, red; ANSI counts red, green, blue. Brightness is the same bit.
    static constexpr std::array<int, 8> ansi_of_ega = {0, 4, 2, 6, 1, 5, 3, 7};
    // EGA 9, bright blue, gives 4 + 8 = 12.
    return ansi_of_ega[colour & 7] + (colour & 8);
}

// Takes the nearest cube level for each channel, then looks for a closer grey. For (170, 0, 0) the
// levels are 3, 0 and 0, so the cube's candidate is 16 + 36 * 3 = 124.
int xterm_256_index_of(const Rgb& c)
{
    static constexpr std::array<int, 6> levels = {0, 95, 135, 175, 215, 255};
    const auto nearest_level = [](int v) {
        int best = 0;
        // A tie keeps the lower level: 155 lies midway between 135 and 175 and gives 135.
        for (int i = 1; i < 6; ++i)
            if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
        return best;
    };
    const int r = nearest_level(c.r), g = nearest_level(c.g), b = nearest_level(c.b);
    int best_index = 16 + 36 * r + 6 * g + b;
    int best_distance = distance(c, levels[r], levels[g], levels[b]);
    for (int i = 0; i < 24; ++i) {
        const int grey = 8 + 10 * i;
        const int d = distance(c, grey, grey, grey);
        // On a tie the cube's colour stays.
        if (d < best_distance) {
            best_distance = d;
            best_index = 232 + i;
        }
    }
    return best_index;
}

CellCanvas::CellCanvas(int columns, int rows, CellColours colours)
    : CellCanvas(columns, rows, colours, fit_into(std::max(columns, 1), std::max(rows, 1) * 2))
{
}

CellCanvas::CellCanvas(int columns, int rows, CellColours colours, const PixelFit& fit, CellShape shape)
    : colours_(colours), fit_(fit), whole_cells_(shape == CellShape::whole_cells)
{
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    columns_ = fit_.width();
    // Rounded up, so 25 output rows take 13 cell rows.
    rows_ = (fit_.height() + 1) / 2;
    // 70 columns in a text area of 80 start at column 5; a canvas wider than the area starts at 0.
    first_column_ = std::max(0, (columns - columns_) / 2);
    first_row_ = std::max(0, (rows - rows_) / 2);
    // No colour index is 0xFF, so the first update writes every cell it covers.
    shown_.assign(static_cast<std::size_t>(columns_) * rows_, Cell{});
}

// Appends the parameters alone, without the opening ESC [ or the closing m, so that update can
// join two colours in one sequence.
void CellCanvas::append_colour(std::string& out, std::uint8_t colour, bool background, const Palette& palette) const
{
    switch (colours_) {
    case CellColours::direct: {
        const Rgb& c = palette[colour & 0x0F];
        out += background ? "48;2;" : "38;2;";
        append_number(out, c.r);
        out += ';';
        append_number(out, c.g);
        out += ';';
        append_number(out, c.b);
        return;
    }
    case CellColours::indexed_256:
        out += background ? "48;5;" : "38;5;";
        append_number(out, xterm_256_index_of(palette[colour & 0x0F]));
        return;
    case CellColours::ansi_16: {
        // The palette's colour as the nearest of the adapter's own, in ANSI's numbering.
        int nearest = 0, best = INT_MAX;
        for (int i = 0; i < 16; ++i) {
            const Rgb& e = ega_default_palette[i];
            const int d = distance(palette[colour & 0x0F], e.r, e.g, e.b);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        const int ansi = ansi_number_of_ega(static_cast<std::uint8_t>(nearest));
        // The dark colours are 30 to 37 and the bright ones 90 to 97, with 10 more for a
        // background. EGA 12 becomes ANSI 9, so 91 or 101.
        append_number(out, (ansi < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (ansi & 7));
        return;
    }
    }
}

std::string CellCanvas::redraw(const Screen& screen)
{
    // The clear below wipes the terminal, so cells still remembered as shown would be skipped and
    // stay blank.
    std::fill(shown_.begin(), shown_.end(), Cell{});
    std::string out = "\x1B[0m\x1B[2J";
    out += update(screen, {0, 0, Screen::width, Screen::height});
    return out;
}

std::string CellCanvas::update(const Screen& screen, const IntRect& changed)
{
    std::string out;
    const IntRect area = fit_.output_area(changed);
    if (area.is_empty()) return out;
    // Rounds outward to whole cells: output rows 5 and 6 (top 5, bottom 7) touch cell rows 2 and
    // 3.
    const int top_row = area.top / 2;
    const int bottom_row = std::min((area.bottom + 1) / 2, rows_);
    const int left = std::max(area.left, 0);
    const int right = std::min(area.right, columns_);
    const int output_height = fit_.height();
    // Nothing is assumed of the cursor or the colours, so the first cell written sets its place
    // and what colours it needs.
    int cursor_row = -1, cursor_column = -1;
    int foreground = -1, background = -1;
    for (int row = top_row; row < bottom_row; ++row) {
        for (int column = left; column < right; ++column) {
            std::uint8_t top = fit_.colour_at(screen, column, row * 2);
            // An odd number of output rows leaves the last cell's lower half black.
            std::uint8_t bottom = row * 2 + 1 < output_height ? fit_.colour_at(screen, column, row * 2 + 1) : 0;
            // Equal halves make every cell solid, so the half block is never sent.
            if (whole_cells_) top = bottom = top != 0 ? top : bottom;
            Cell& shown = shown_[static_cast<std::size_t>(row) * columns_ + column];
            const Cell now{top, bottom};
            if (shown == now) continue;
            shown = now;
            if (cursor_row != row || cursor_column != column) move_to(out, first_row_ + row, first_column_ + column);
            // A cell of one colour is a space on that background: one colour to set.
            const bool solid = top == bottom;
            const bool need_background = background != bottom;
            // A space shows no foreground, so the one set earlier stays valid for a later cell.
            const bool need_foreground = !solid && foreground != top;
            if (need_background || need_foreground) {
                out += "\x1B[";
                if (need_background) append_colour(out, bottom, true, screen.palette);
                if (need_background && need_foreground) out += ';';
                if (need_foreground) append_colour(out, top, false, screen.palette);
                out += 'm';
                if (need_background) background = bottom;
                if (need_foreground) foreground = top;
            }
            out += solid ? " " : upper_half_block;
            cursor_row = row;
            // Printing moves the cursor one cell on, so a run of changed neighbours needs one move
            // only.
            cursor_column = column + 1;
        }
    }
    // Leaves the default colours for other text, such as a status line.
    if (!out.empty()) out += "\x1B[0m";
    return out;
}

}  // namespace korvestan
