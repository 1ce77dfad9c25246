#pragma once

namespace korvestan {

// The sizes a terminal tells (its cells, its text area, its window in cells and in
// pixels), held to what a real terminal can have. A figure beyond that is a broken or
// hostile answer: it counts as no answer, and the device falls back as it does when
// the terminal says nothing. Past these bounds the whole screen at its largest scale
// would cost seconds and hundreds of megabytes for every frame.
inline constexpr int most_cell_pixels = 256;   // a cell's width or height, at the largest fonts
inline constexpr int most_area_pixels = 8192;  // the text area's width or height: an 8K display
inline constexpr int most_cells = 1024;        // columns or rows: an 8K display at an 8-pixel font

// Each figure from 1 to its bound.
bool plausible_cell_size(int width, int height);
bool plausible_area(int width, int height);
bool plausible_grid(int columns, int rows);

// Pixels of a cell that a grid of `columns` x `rows` cells can have within the
// largest text area: the cell size given, or where that would make the text area too
// large, the largest that fits (at least 1).
int bounded_cell_width(int cell_width, int columns);
int bounded_cell_height(int cell_height, int rows);

}  // namespace korvestan
