#include "devices/terminal/terminal_questions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "devices/terminal/terminal_keys.h"
#include "os/poll_deadline.h"

namespace korvestan {

namespace {

using Clock = std::chrono::steady_clock;

// Whether `bytes` end inside a sequence whose rest is still to come.
bool ends_inside_a_sequence(const std::vector<std::uint8_t>& bytes)
{
    const DecodedKeys decoded = decode_terminal_keys(bytes, SIZE_MAX, false);
    return decoded.request == DeviceRequest::none && decoded.consumed < bytes.size();
}

// Reads answers into `answers` until the device attributes have come, or `deadline`
// (false); notes the longest wait for the next byte of a
// sequence begun (a slow link's pace) in `longest_gap`.
bool read_answers(std::vector<std::uint8_t>& answers, Clock::time_point deadline, Clock::duration& longest_gap)
{
    bool inside = false;  // the bytes so far end inside a sequence, since `inside_since`
    Clock::time_point inside_since{};
    for (;;) {
        const int left_ms = poll_timeout_until(deadline);
        if (left_ms <= 0) return false;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, left_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        std::uint8_t block[512];
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const Clock::time_point now = Clock::now();
        if (inside) longest_gap = std::max(longest_gap, now - inside_since);
        answers.insert(answers.end(), block, block + n);
        if (read_terminal_answers(answers).attributes_seen) return true;
        inside = ends_inside_a_sequence(answers);
        inside_since = now;
    }
}

}  // namespace

AskedTerminal ask_terminal(TerminalOutput& output, TerminalPainting wanted, const TerminalPlace& place, int bound_ms)
{
    const bool wants_pixels = wanted == TerminalPainting::ask || wanted == TerminalPainting::kitty ||
                              wanted == TerminalPainting::sixel;
    // tmux answers for itself; the terminal it runs in answers only what passes through.
    // The mouse is tmux's own: it reports it as the pane asks, whatever the terminal outside does.
    const bool wrapped = place.in_tmux && wants_pixels;
    const auto as_sent = [&](const std::string& q) { return wrapped ? tmux_passthrough(q) : q; };
    const std::string q = terminal_questions(asks_graphics_query(wanted, place), !wrapped && !place.in_screen);
    output.send(wrapped ? std::string("\x1B[?u") + pixel_mouse_question + as_sent(q) : q);

    AskedTerminal asked;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
    Clock::duration longest_gap{};
    std::vector<std::uint8_t> answers;
    asked.all_answered = read_answers(answers, deadline, longest_gap);
    asked.said = read_terminal_answers(answers);
    // The largest sixel image, asked only of a terminal that says it shows sixel (the
    // others may not know the question, and some say so in their logs).
    if (asked.all_answered && asks_sixel_size(wanted, place) && (asked.said.sixel || wanted == TerminalPainting::sixel)) {
        output.send(as_sent(sixel_size_question + std::string("\x1B[c")));
        std::vector<std::uint8_t> more;
        asked.all_answered = read_answers(more, deadline, longest_gap);
        const TerminalAnswers sized = read_terminal_answers(more);
        asked.said.sixel_width = sized.sixel_width;
        asked.said.sixel_height = sized.sixel_height;
        asked.said.other_bytes.insert(asked.said.other_bytes.end(), sized.other_bytes.begin(), sized.other_bytes.end());
    }
    asked.byte_gap = std::chrono::ceil<std::chrono::milliseconds>(longest_gap);
    return asked;
}

}  // namespace korvestan
