#pragma once

#include <memory>
#include <string>

#include "core/geometry.h"
#include "core/screen.h"
#include "devices/terminal/cursor_move.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_choice.h"
#include "devices/terminal/terminal_fit.h"

namespace korvestan {

// The cells of the terminal that the picture may take, from the top left.
struct PictureSpace {
    int columns = 80, rows = 24;
    int cell_width = 8, cell_height = 16;  // pixels of a cell
    bool reaches_last_row = true;  // false when a status line stands below
};

struct OutputSize {
    int width = 0, height = 0;
};

// One way of painting the screen in a terminal. A painter writes nothing itself: it
// gives the bytes to send, so that whoever owns the output decides how they go out.
// The whole screen is drawn once after each lay_out, then only what changed.
class TerminalPainter {
public:
    virtual ~TerminalPainter() = default;

    // The output pixels the picture may take in `space` (pixels, or half cells).
    virtual OutputSize output_size(const PictureSpace& space) const = 0;
    // Where the picture goes: `fit` maps the part of the screen in view onto output pixels.
    virtual void lay_out(const PictureSpace& space, const PixelFit& fit) = 0;
    // Everything drawn again, the terminal's picture area cleared first.
    virtual std::string redraw_all(const Screen& screen) = 0;
    // Brings the terminal up to date with `changed` of `screen`.
    virtual std::string update(const Screen& screen, const IntRect& changed) = 0;
    // What takes the painter's own things (images) off the terminal as it is left.
    virtual std::string leave() const = 0;
    // The screen pixel shown at a point of the text area, in the pixels of the cells
    // the last lay_out was given (fractions inside one), clamped to the part in view.
    virtual IntPoint screen_pixel_at(double x, double y) const = 0;
};

// `sixel_limit`: the largest sixel image the terminal shows (zeros: it did not say).
std::unique_ptr<TerminalPainter> make_painter(Painter which, bool passthrough, CellColours colours,
                                              CellShape shape = CellShape::half_blocks, OutputSize sixel_limit = {});
std::unique_ptr<TerminalPainter> make_kitty_frame_edit_painter(bool passthrough);
std::unique_ptr<TerminalPainter> make_kitty_patch_painter(bool passthrough);
std::unique_ptr<TerminalPainter> make_sixel_painter(bool passthrough, OutputSize limit = {});
std::unique_ptr<TerminalPainter> make_cells_painter(CellColours colours, CellShape shape = CellShape::half_blocks);

}  // namespace korvestan
