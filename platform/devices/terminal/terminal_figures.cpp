/*
 * Range checks on the sizes a terminal reports, and limits on a cell's pixels so that a whole grid
 * stays within the largest text area.
 */
#include "devices/terminal/terminal_figures.h"

#include <algorithm>

namespace korvestan {

namespace {

bool within(int value, int most) { return value >= 1 && value <= most; }

// With 1024 columns a 20-pixel cell becomes 8192 / 1024 = 8; a count below 1 divides as 1.
int bounded_cell(int cell, int count) { return std::max(1, std::min(cell, most_area_pixels / std::max(count, 1))); }

}  // namespace

bool plausible_cell_size(int width, int height)
{
    return within(width, most_cell_pixels) && within(height, most_cell_pixels);
}

bool plausible_area(int width, int height)
{
    return within(width, most_area_pixels) && within(height, most_area_pixels);
}

bool plausible_grid(int columns, int rows) { return within(columns, most_cells) && within(rows, most_cells); }

int bounded_cell_width(int cell_width, int columns) { return bounded_cell(cell_width, columns); }

int bounded_cell_height(int cell_height, int rows) { return bounded_cell(cell_height, rows); }

}  // namespace korvestan
