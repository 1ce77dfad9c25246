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
    std::vector<std::uint8_t> other_bytes;  // keys typed meanwhile, kept for the program
};

// The id of the graphics query, so that its answer is told from any other.
inline constexpr int kitty_query_id = 31;

// The questions: kitty's graphics query (when `ask_graphics`), the cell and text-area
// sizes in pixels, kitty's keyboard flags, and last the primary device attributes,
// which every terminal answers and so marks the end of the answers.
std::string terminal_questions(bool ask_graphics);

// Reads the answers in `bytes`, which may hold only some of them so far.
TerminalAnswers read_terminal_answers(std::span<const std::uint8_t> bytes);

// Wraps a sequence so that tmux passes it to the terminal it runs in: every ESC inside
// doubled, between ESC P tmux ; and ESC \.
std::string tmux_passthrough(std::string_view sequence);

}  // namespace korvestan
