#pragma once

#include <string>
#include <string_view>

#include "core/geometry.h"
#include "devices/terminal/terminal_fit.h"
#include "devices/terminal/terminal_painter.h"

namespace korvestan {

// What the terminal shows: the whole screen fitted to the text area, or, zoomed, a view
// of the screen one screen pixel to an output pixel (or the largest whole scale the
// text area holds) that follows the pen. Where the picture is below half the screen's
// size, and whenever zoomed, the last row is a status line.
struct TerminalView {
    PictureSpace space;  // the cells the picture takes
    PixelFit fit;
    bool status_line = false;
};

// `terminal`: the whole text area. `pen`: where the screen last changed.
TerminalView choose_view(const TerminalPainter& painter, const PictureSpace& terminal, bool zoomed, IntPoint pen);

// A view of `width` x `height` screen pixels centred on `centre` as far as the screen allows.
IntRect view_around(IntPoint centre, int width, int height);

// Whether the pen has come so near the view's edge that the view should move; never
// where the view already reaches the screen's edge on that side.
bool pen_near_edge(const IntRect& view, IntPoint pen);

// The status line's text: the keys, where the view is when zoomed, and the last message;
// its separators in ASCII where the terminal's characters are not UTF-8.
std::string status_text(bool zoomed, const IntRect& view, std::string_view message, bool utf8 = true);

// `text` as the terminal may be given it as text: whole UTF-8 characters, no control
// character (C0, DEL or C1) that could start a sequence of the terminal's.
std::string printable_text(std::string_view text);

// `text` (printable, as above) with every character beyond ASCII as "?": for a terminal
// whose characters are not UTF-8.
std::string ascii_text(std::string_view text);

// `text` as the terminal's own text: printable, and ASCII where `utf8` is false.
std::string terminal_text(std::string_view text, bool utf8);

// Bytes that write `text` (printable, as above) on row `row` in the terminal's own text, cut to `columns`
// characters, the rest of the row cleared.
std::string status_line_bytes(std::string_view text, int row, int columns);

}  // namespace korvestan
