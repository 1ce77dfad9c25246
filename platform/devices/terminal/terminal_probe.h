#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvestan {

// What a terminal said about itself in answer to the device's questions.
struct TerminalAnswers {
    bool kitty_graphics = false;   // the graphics query came back OK
    bool kitty_keyboard = false;   // it told its keyboard protocol flags
    bool sixel = false;            // its device attributes include 4
    bool attributes_seen = false;  // the last question, answered by every terminal
    int cell_width = 0, cell_height = 0;  // pixels; 0 when it did not say
    int area_width = 0, area_height = 0;  // the text area in pixels
    int sixel_width = 0, sixel_height = 0;  // the largest sixel image it shows; 0 when it did not say
    bool pixel_mouse = false;      // its mode report knows SGR-Pixels (mouse reports in pixels)
    std::string name_and_version;  // its XTVERSION answer, such as "kitty(0.26.5)"; empty when none
    // Keys typed meanwhile, kept for the program, and the start of an answer that is
    // not all here yet (for the key decoder, which drops it once whole).
    std::vector<std::uint8_t> other_bytes;
};

// The id of the graphics query, so that its answer is told from any other.
inline constexpr int kitty_query_id = 31;

// The questions: kitty's graphics query (when `ask_graphics`), the cell and text-area
// sizes in pixels, kitty's keyboard flags, the terminal's name and version (XTVERSION),
// whether it reports the mouse in pixels (a mode report of SGR-Pixels, when
// `ask_pixel_mouse`), and last the primary device attributes, which every terminal
// answers and so marks the end of the answers.
std::string terminal_questions(bool ask_graphics, bool ask_pixel_mouse = true);

// The largest sixel image the terminal shows (XTSMGRAPHICS: xterm shows none larger than
// 1000 x 1000 by default, and nothing of one that is).
inline constexpr const char* sixel_size_question = "\x1B[?2;1S";

// The question whether the terminal reports the mouse in pixels, on its own.
inline constexpr const char* pixel_mouse_question = "\x1B[?1016$p";

// Reads the answers in `bytes`, which may hold only some of them so far.
TerminalAnswers read_terminal_answers(std::span<const std::uint8_t> bytes);

// What answers that came after the time bound add to those that came within it.
void add_late_answers(TerminalAnswers& said, const TerminalAnswers& late);

// Wraps a sequence so that tmux passes it to the terminal it runs in: every ESC inside
// doubled, between ESC P tmux ; and ESC \.
std::string tmux_passthrough(std::string_view sequence);

}  // namespace korvestan
