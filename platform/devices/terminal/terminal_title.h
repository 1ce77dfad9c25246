#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvestan {

// The terminal's title while the program runs: "sketch.korvestan — KORVESTAN" with a
// drawing open, and a message's for a few seconds where there is no status line (then
// the drawing's again); the terminal's own kept on its title stack meanwhile and given
// back at the end. Gives the bytes to send; sends nothing itself.
class TerminalTitle {
public:
    using Clock = std::chrono::steady_clock;

    // `utf8`: the terminal's characters are UTF-8 (else every title is ASCII). Not
    // `shown`: the title is left alone, as inside GNU screen, which hands a title on to
    // the terminal around it and keeps no stack to give the old one back from.
    explicit TerminalTitle(bool utf8 = true, bool shown = true) : utf8_(utf8), shown_(shown) {}

    bool names_drawing() const { return !drawing_title_.empty(); }
    // Names the drawing (already free of control bytes); nothing once one is named.
    std::string name_drawing(std::string_view name);

    // What sets the title as the terminal is taken over.
    std::string on_entering() const;
    // What gives the terminal's own title back with the leave sequence.
    std::string on_leaving() const;

    // Shows `message` (the terminal's own text) until `until`.
    std::string show_message(const std::string& message, Clock::time_point until);
    std::optional<Clock::time_point> message_until() const { return message_until_; }
    // The title as it was before the message; nothing where no message is shown.
    std::string take_message_away();
    // At the end, before the leave sequence: the terminal's own title where a message
    // had pushed it (the leave sequence gives it back where a drawing is named).
    std::string give_back_message_title();

    std::string separator() const { return utf8_ ? " \u2014 " : " - "; }

private:
    static std::string title_bytes(const std::string& title) { return "\x1B]2;" + title + "\x1B\\"; }

    std::string bytes(std::string text) const { return shown_ ? std::move(text) : std::string(); }

    bool utf8_;
    bool shown_;
    std::string drawing_title_;
    std::optional<Clock::time_point> message_until_;
};

}  // namespace korvestan
