/*
 * Decides which questions a terminal is asked and, from its answers, how the screen is drawn. The
 * asks_ functions come before the questions are sent and choose_painting after the answers; it can
 * run again when answers come late, since nothing here keeps state.
 */
#include "devices/terminal/terminal_choice.h"


namespace korvestan {

namespace {

// "kitty(0.26.5)" or "WezTerm 20230408": the name, then the version's numbers.
struct NameAndVersion {
    std::string_view name;
    int major = 0, minor = 0;
};

// "kitty(0.26.5)" gives the name kitty, major 0 and minor 26; the second dot ends the reading.
// Without a version both numbers stay 0.
NameAndVersion split(std::string_view text)
{
    NameAndVersion out;
    const std::size_t end = text.find_first_of("( ");
    out.name = text.substr(0, end);
    if (end == std::string_view::npos) return out;
    int* part = &out.major;
    for (char c : text.substr(end + 1)) {
        if (c >= '0' && c <= '9') {
            // Further digits are dropped from six on, which keeps the int from overflowing:
            // 20230408 is read as 202304.
            if (*part < 100000) *part = *part * 10 + (c - '0');
        } else if (c == '.' && part == &out.major) {
            part = &out.minor;
        } else {
            break;
        }
    }
    return out;
}

}  // namespace

bool carries_out_frame_edits(std::string_view name_and_version)
{
    // kitty has edited frames since 0.20; for any other terminal nobody has seen it.
    const NameAndVersion t = split(name_and_version);
    return t.name == "kitty" && (t.major > 0 || t.minor >= 20);
}

SixelLimit sixel_limit(const TerminalAnswers& said)
{
    // The terminal's own figures come first, and count only when both are positive.
    if (said.sixel_width > 0 && said.sixel_height > 0) return {said.sixel_width, said.sixel_height};
    if (split(said.name_and_version).name == "XTerm") return {1000, 1000};
    return {};
}

bool asks_graphics_query(TerminalDrawing wanted, const TerminalPlace& place)
{
    // A drawing way asked for by name is chosen without this answer.
    return wanted == TerminalDrawing::ask && !place.in_screen;
}

bool asks_sixel_size(TerminalDrawing wanted, const TerminalPlace& place)
{
    return (wanted == TerminalDrawing::ask || wanted == TerminalDrawing::sixel) && !place.in_screen;
}

PaintingChoice choose_painting(TerminalDrawing wanted, const TerminalAnswers& said, const TerminalPlace& place)
{
    const Painting kitty =
        carries_out_frame_edits(said.name_and_version) ? Painting::kitty_frame_edits : Painting::kitty_patches;
    PaintingChoice choice;
    switch (wanted) {
    case TerminalDrawing::kitty: choice.painting = kitty; break;
    case TerminalDrawing::sixel: choice.painting = Painting::sixel; break;
    case TerminalDrawing::cells: choice.painting = Painting::cells; break;
    case TerminalDrawing::ask:
        choice.painting = said.kitty_graphics ? kitty : said.sixel ? Painting::sixel : Painting::cells;
        break;
    }
    // Cells are ordinary text, which tmux shows itself.
    if (!place.in_tmux || choice.painting == Painting::cells) return choice;
    // Inside tmux, pixels only where the terminal outside answered through it.
    choice.passthrough = said.attributes_seen;
    // A way asked for by name is kept even when no answer came through; only the free choice falls
    // back to cells.
    if (!choice.passthrough && wanted == TerminalDrawing::ask) choice.painting = Painting::cells;
    return choice;
}

}  // namespace korvestan
