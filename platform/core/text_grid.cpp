#include "core/text_grid.h"

#include <array>
#include <cstring>

#include "core/bitmap_fonts.h"

namespace korvestan {

namespace {

constexpr int cell_width = 8;
constexpr int cell_height = 16;
static_assert(cell_width == sizeof(std::uint64_t), "one cell row is written as one 64-bit word");

// Each glyph row byte as the eight pixels it stands for, leftmost pixel first in memory.
constexpr std::array<std::uint64_t, 256> make_row_pixels()
{
    std::array<std::uint64_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
        std::uint64_t pixels = 0;
        for (int column = 0; column < cell_width; ++column) {
            const std::uint64_t colour = (bits & (0x80 >> column)) ? TextGrid::ink : TextGrid::paper;
            pixels |= colour << (8 * column);  // little-endian: byte 0 is the leftmost pixel
        }
        table[bits] = pixels;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> row_pixels = make_row_pixels();

// Writes one cell and marks it changed only where its pixels really differ, so that
// printing the same text in place costs no redraw on the device.
void draw_cell(Screen& screen, int column, int row, unsigned char c)
{
    const int x = (column - 1) * cell_width;
    const int top = (row - 1) * cell_height;
    const std::uint8_t* glyph = font_8x16[c];
    std::uint8_t* first = screen.row_for_writing(top) + x;
    std::uint64_t difference = 0;
    for (int line = 0; line < cell_height; ++line) {
        std::uint64_t current;
        std::memcpy(&current, first + line * Screen::width, sizeof current);
        difference |= current ^ row_pixels[glyph[line]];
    }
    if (difference == 0) return;
    for (int line = 0; line < cell_height; ++line)
        std::memcpy(first + line * Screen::width, &row_pixels[glyph[line]], sizeof(std::uint64_t));
    screen.mark_changed({x, top, x + cell_width, top + cell_height});
}

// The whole screen moves up one text row, as the console scrolls in graphics modes.
void scroll_up(Screen& screen)
{
    std::memmove(screen.row_for_writing(0), screen.row(cell_height),
                 static_cast<std::size_t>(Screen::width) * (Screen::height - cell_height));
    std::memset(screen.row_for_writing(Screen::height - cell_height), TextGrid::paper,
                static_cast<std::size_t>(Screen::width) * cell_height);
    screen.mark_changed({0, 0, Screen::width, Screen::height});
}

}  // namespace

void TextGrid::move_to(int column, int row)
{
    if (column < 1 || column > columns || row < 1 || row > rows) return;
    column_ = column;
    row_ = row;
}

void TextGrid::write(Screen& screen, std::string_view text)
{
    for (unsigned char c : text) put(screen, c);
}

void TextGrid::put(Screen& screen, unsigned char c)
{
    switch (c) {
    case '\n':
        column_ = 1;
        next_line(screen);
        return;
    case '\r':
        column_ = 1;
        return;
    default:
        draw_cell(screen, column_, row_, c);
        if (++column_ > columns) {
            column_ = 1;
            next_line(screen);
        }
    }
}

void TextGrid::next_line(Screen& screen)
{
    if (row_ < rows) {
        ++row_;
        return;
    }
    scroll_up(screen);
}

}  // namespace korvestan
