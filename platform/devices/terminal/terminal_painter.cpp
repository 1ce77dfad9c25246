/*
 * Picks the maker for the chosen way of painting, passing each only the settings it takes; the
 * caller owns the painter.
 */
#include "devices/terminal/terminal_painter.h"

namespace korvestan {

std::unique_ptr<TerminalPainter> make_painter(Painter which, bool passthrough, CellColours colours, CellShape shape,
                                              OutputSize sixel_limit)
{
    switch (which) {
    case Painter::kitty_frame_edits: return make_kitty_frame_edit_painter(passthrough);
    case Painter::kitty_patches: return make_kitty_patch_painter(passthrough);
    case Painter::sixel: return make_sixel_painter(passthrough, sixel_limit);
    case Painter::cells: break;
    }
    // Reached by `cells` and by any value no case names, so every path returns a painter.
    return make_cells_painter(colours, shape);
}

}  // namespace korvestan
