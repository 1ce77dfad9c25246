#pragma once

#include <string_view>

#include "devices/device.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_probe.h"

namespace korvestan {

// The terminal device's painters (terminal_painter.h): its ways of painting the screen.
enum class Painter {
    kitty_frame_edits,  // one kitty image, edited in place where the screen changed
    kitty_patches,      // one kitty image, with small images placed over the changed cells
    sixel,
    cells,
};

// Where the program runs, as far as the questions it may ask go.
struct TerminalPlace {
    bool in_tmux = false;    // answers of the terminal outside come only through passthrough
    bool in_screen = false;  // GNU screen shows an unknown APC string as its status line
};

struct PainterChoice {
    Painter painter = Painter::cells;
    bool passthrough = false;  // graphics wrapped for the terminal that tmux runs in
};

// Whether to ask kitty's graphics query: only where pixels are wanted, and never where
// the question itself would show.
bool asks_graphics_query(TerminalPainting wanted, const TerminalPlace& place);

// Whether to ask the largest sixel image: where sixel may be chosen or is wanted, and
// not inside GNU screen, which would not pass the question on.
bool asks_sixel_size(TerminalPainting wanted, const TerminalPlace& place);

// Which painter paints, from what was wanted and what the terminal said.
PainterChoice choose_painter(TerminalPainting wanted, const TerminalAnswers& said, const TerminalPlace& place);

// The largest sixel image the terminal shows, as it says; where it does not, xterm's
// default (1000 x 1000: of a larger image it shows nothing at all); zeros for none known.
struct SixelLimit {
    int width = 0, height = 0;
};
SixelLimit sixel_limit(const TerminalAnswers& said);

// Whether a terminal, by its XTVERSION answer, carries out kitty's frame edits (a=f):
// some answer the graphics query and show a first image, yet ignore every edit.
bool carries_out_frame_edits(std::string_view name_and_version);

// ---- What the environment says, read as the device opens. ----

// Where the program runs: inside tmux (TMUX), inside GNU screen (STY, or a TERM of
// screen's outside tmux).
TerminalPlace place_of_environment();

// The colours that cells may take, as COLORTERM and TERM say.
CellColours cell_colours_of_environment();

// Why TERM tells nothing of what the terminal understands, or null when it names one.
const char* unknown_terminal_type();

// Whether a device was asked for by name (KORVESTAN_VIDEO) rather than found by detection.
bool named_in_settings();

}  // namespace korvestan
