/*
 * Picks the painter for a chosen way of painting, handing each factory only the settings it takes.
 * The cells case breaks out to the last return, which also serves any value without a case.
 */
#include "devices/terminal/terminal_painter.h"

namespace korvestan {

std::unique_ptr<TerminalPainter> make_painter(Painting painting, bool passthrough, CellColours colours, CellShape shape,
                                              OutputSize sixel_limit)
{
    switch (painting) {
    case Painting::kitty_frame_edits: return make_kitty_frame_edit_painter(passthrough);
    case Painting::kitty_patches: return make_kitty_patch_painter(passthrough);
    case Painting::sixel: return make_sixel_painter(passthrough, sixel_limit);
    case Painting::cells: break;
    }
    return make_cells_painter(colours, shape);
}

}  // namespace korvestan
