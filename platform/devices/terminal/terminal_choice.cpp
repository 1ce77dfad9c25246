/*
 * Turns the terminal's answers and the environment into decisions: which questions may be asked,
 * which painter draws, how large a sixel may be and how cells are coloured. The place comes first,
 * because it limits the questions; choose_painter then weighs the answers against what was wanted.
 * Nothing is kept between calls, so answers that come late can simply be put through
 * choose_painter again.
 */
#include "devices/terminal/terminal_choice.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace korvestan {

namespace {

bool environment_says(const char* name, std::initializer_list<const char*> values)
{
    const char* value = std::getenv(name);
    if (!value) return false;
    for (const char* v : values)
        if (std::strstr(value, v)) return true;
    return false;
}

// "kitty(0.26.5)" or "WezTerm 20230408": the name, then the version's numbers.
struct NameAndVersion {
    std::string_view name;
    int major = 0, minor = 0;
};

// For "kitty(0.26.5)" the name ends at the bracket, 0 goes to major, the first dot switches to
// minor, which becomes 26, and the second dot ends the loop. Text without a bracket or space is
// all name, with version 0.0.
NameAndVersion split(std::string_view text)
{
    NameAndVersion out;
    const std::size_t end = text.find_first_of("( ");
    out.name = text.substr(0, end);
    if (end == std::string_view::npos) return out;
    int* part = &out.major;
    for (char c : text.substr(end + 1)) {
        if (c >= '0' && c <= '9') {
            // Further digits are dropped once the number has six, so a long one cannot overflow an
            // int: 20230408 is kept as 202304.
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
    // A major version above 0 passes whatever its minor, so 1.0 counts as later than 0.20.
    return t.name == "kitty" && (t.major > 0 || t.minor >= 20);
}

SixelLimit sixel_limit(const TerminalAnswers& said)
{
    if (said.sixel_width > 0 && said.sixel_height > 0) return {said.sixel_width, said.sixel_height};
    if (split(said.name_and_version).name == "XTerm") return {1000, 1000};
    return {};
}

bool asks_graphics_query(TerminalPainting wanted, const TerminalPlace& place)
{
    return wanted == TerminalPainting::ask && !place.in_screen;
}

bool asks_sixel_size(TerminalPainting wanted, const TerminalPlace& place)
{
    return (wanted == TerminalPainting::ask || wanted == TerminalPainting::sixel) && !place.in_screen;
}

PainterChoice choose_painter(TerminalPainting wanted, const TerminalAnswers& said, const TerminalPlace& place)
{
    const Painter kitty =
        carries_out_frame_edits(said.name_and_version) ? Painter::kitty_frame_edits : Painter::kitty_patches;
    PainterChoice choice;
    switch (wanted) {
    case TerminalPainting::kitty: choice.painter = kitty; break;
    case TerminalPainting::sixel: choice.painter = Painter::sixel; break;
    case TerminalPainting::cells: choice.painter = Painter::cells; break;
    case TerminalPainting::ask:
        choice.painter = said.kitty_graphics ? kitty : said.sixel ? Painter::sixel : Painter::cells;
        break;
    }
    if (!place.in_tmux || choice.painter == Painter::cells) return choice;
    // Inside tmux, pixels only where the terminal outside answered through it.
    choice.passthrough = said.attributes_seen;
    // Only a free choice falls back to cells; a painter asked for by name stays, with its graphics
    // unwrapped.
    if (!choice.passthrough && wanted == TerminalPainting::ask) choice.painter = Painter::cells;
    return choice;
}

TerminalPlace place_of_environment()
{
    const char* tmux = std::getenv("TMUX");
    const char* screen_session = std::getenv("STY");
    const char* term = std::getenv("TERM");
    TerminalPlace place;
    place.in_tmux = tmux && *tmux;
    // tmux commonly sets a TERM that starts with "screen" too, so in_tmux must be known before
    // TERM is judged.
    place.in_screen = (screen_session && *screen_session) ||
                      (!place.in_tmux && term && std::string_view(term).starts_with("screen"));
    return place;
}

CellColours cell_colours_of_environment()
{
    // COLORTERM goes first: a terminal with direct colours often has a TERM such as
    // xterm-256color, which would settle for fewer.
    if (environment_says("COLORTERM", {"truecolor", "24bit"})) return CellColours::direct;
    if (environment_says("TERM", {"256color"})) return CellColours::indexed_256;
    return CellColours::ansi_16;
}

const char* unknown_terminal_type()
{
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "TERM is not set";
    if (std::strcmp(term, "dumb") == 0) return "TERM is dumb";
    return nullptr;
}

bool named_in_settings()
{
    const char* video = std::getenv("KORVESTAN_VIDEO");
    return video && *video;
}

}  // namespace korvestan
