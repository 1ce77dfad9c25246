#include "devices/terminal/terminal_questions.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "os/poll_deadline.h"

namespace korvestan {

TerminalAnswers ask_terminal(TerminalOutput& output, TerminalPainting wanted, const TerminalPlace& place, int bound_ms)
{
    const bool wants_pixels = wanted == TerminalPainting::ask || wanted == TerminalPainting::kitty ||
                              wanted == TerminalPainting::sixel;
    // tmux answers for itself; the terminal it runs in answers only what passes through.
    // The mouse is tmux's own: it reports it as the pane asks, whatever the terminal outside does.
    const bool wrapped = place.in_tmux && wants_pixels;
    const std::string q =
        terminal_questions(asks_graphics_query(wanted, place), asks_sixel_size(wanted, place), !wrapped && !place.in_screen);
    const std::string questions = wrapped ? std::string("\x1B[?u") + pixel_mouse_question + tmux_passthrough(q) : q;
    output.send(questions);

    std::vector<std::uint8_t> answers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
        const int left_ms = poll_timeout_until(deadline);
        if (left_ms <= 0) break;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, left_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::uint8_t block[512];
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answers.insert(answers.end(), block, block + n);
        if (read_terminal_answers(answers).attributes_seen) break;
    }
    return read_terminal_answers(answers);
}

}  // namespace korvestan
