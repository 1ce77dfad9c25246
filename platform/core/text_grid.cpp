/*
 * Prints console text into the screen's pixels and skips work when the same text is printed again
 * in place. A write that repeats the last one, from the same cursor position and over an unmarked
 * area, only moves the cursor. Otherwise the text is cut into runs that fit the cursor's row; a
 * run whose kept pixels match the screen is passed over, and the rest is drawn cell by cell. While
 * drawing, the covered cells are gathered into one area, which the screen is asked to watch once
 * the write is complete.
 */
#include "core/text_grid.h"

#include <algorithm>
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
            // For bits 0x81 the tests succeed at columns 0 and 7, so the word is
            // 0x0700000000000007.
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
    // Collects the differing bits of all 16 lines, so zero means the whole cell already looks
    // right.
    std::uint64_t difference = 0;
    for (int line = 0; line < cell_height; ++line) {
        std::uint64_t current;
        // Copied rather than read through a cast pointer, since the pixels are stored as bytes.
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
    // Source and destination overlap, 464 lines moving up by 16, so this has to be memmove.
    std::memmove(screen.row_for_writing(0), screen.row(cell_height),
                 static_cast<std::size_t>(Screen::width) * (Screen::height - cell_height));
    std::memset(screen.row_for_writing(Screen::height - cell_height), TextGrid::paper,
                static_cast<std::size_t>(Screen::width) * cell_height);
    screen.mark_changed({0, 0, Screen::width, Screen::height});
}

}  // namespace

void TextGrid::move_to(int column, int row)
{
    // draw_cell does no clipping, so every cursor position must be a real cell.
    if (column < 1 || column > columns || row < 1 || row > rows) return;
    column_ = column;
    row_ = row;
}

void TextGrid::covered(int column, int row, int cells)
{
    // Five cells from column 3 of row 2 add {16, 16, 56, 32}; the right and bottom edges are
    // exclusive.
    last_.area = last_.area.united(
        {(column - 1) * cell_width, (row - 1) * cell_height, (column - 1 + cells) * cell_width, row * cell_height});
}

void TextGrid::write(Screen& screen, std::string_view text)
{
    if (last_.repeatable && column_ == last_.from_column && row_ == last_.from_row && text == last_.text &&
        screen.unchanged_since_watch(last_.area)) {
        column_ = last_.to_column;
        row_ = last_.to_row;
        return;
    }
    // The starting position is taken before drawing moves the cursor. The end position is filled
    // in afterwards, and next_line may clear the repeatable flag in between.
    last_ = {std::string(text), column_, row_, 0, 0, {}, true};
    write_anew(screen, text);
    last_.to_column = column_;
    last_.to_row = row_;
    // The watch starts only after drawing, because the cells' own change marks would otherwise end
    // it at once.
    if (last_.repeatable) screen.watch(last_.area);
}

void TextGrid::write_anew(Screen& screen, std::string_view text)
{
    while (!text.empty()) {
        // The run of plain characters that stays on the cursor's row.
        const auto room = static_cast<std::size_t>(columns + 1 - column_);
        // At column 78 there is room for 3 characters; a longer run continues on the next row.
        std::size_t length = 0;
        while (length < text.size() && length < room && text[length] != '\n' && text[length] != '\r') ++length;
        if (length > 1 && run_already_shown(screen, text.substr(0, length))) {
            // As putting each character would: nothing to draw, and the cursor moves on.
            covered(column_, row_, static_cast<int>(length));
            column_ += static_cast<int>(length);
            if (column_ > columns) {
                column_ = 1;
                next_line(screen);
            }
        } else {
            // A length of 0 means a line break or carriage return comes first; taking at least one
            // character hands it to put and keeps the loop advancing.
            for (unsigned char c : text.substr(0, std::max<std::size_t>(length, 1))) put(screen, c);
        }
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
}

bool TextGrid::run_already_shown(const Screen& screen, std::string_view run)
{
    RenderedRun* found = nullptr;
    for (RenderedRun& kept : runs_)
        if (kept.column == column_ && kept.row == row_ && kept.text == run) found = &kept;
    if (!found) {
        // Seen once: kept by name only, since most text is printed once.
        RenderedRun& slot = runs_[next_run_];
        // The two slots are replaced in turn, so a new run pushes out the one stored longer ago.
        next_run_ = (next_run_ + 1) % runs_.size();
        slot = {column_, row_, std::string(run), false, {}};
        return false;
    }
    const std::size_t cells = run.size();
    if (!found->rendered) {
        found->pixels.resize(cells * cell_height);
        for (int line = 0; line < cell_height; ++line)
            for (std::size_t i = 0; i < cells; ++i)
                found->pixels[static_cast<std::size_t>(line) * cells + i] =
                    row_pixels[font_8x16[static_cast<unsigned char>(run[i])][line]];
        found->rendered = true;
    }
    const int x = (column_ - 1) * cell_width;
    const int top = (row_ - 1) * cell_height;
    for (int line = 0; line < cell_height; ++line)
        if (std::memcmp(screen.row(top + line) + x, &found->pixels[static_cast<std::size_t>(line) * cells],
                        cells * sizeof(std::uint64_t)) != 0)
            return false;
    return true;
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
        covered(column_, row_, 1);
        // The wrap happens as soon as column 80 is filled, so 80 characters followed by a newline
        // move the cursor down two rows.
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
    // After a scroll the recorded area and starting row no longer match where the text stands, so
    // this write must not be taken as a repeat.
    last_.repeatable = false;
}

}  // namespace korvestan
