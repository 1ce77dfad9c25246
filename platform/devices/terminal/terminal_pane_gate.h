#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace korvestan {

// Inside tmux, pictures reach the terminal outside only through tmux's passthrough,
// which tmux drops while a redraw of the pane waits for that terminal to read what
// went before: right after the switch to the alternate screen, or a new size, a picture
// can be lost and the window stay black until the next one. A wrapped question that the
// terminal outside answers shows that tmux has drawn the pane and passes pictures again.
// The gate holds pictures back until that answer, asking again while none comes (tmux
// drops the question too); past a bound they go anyway, and once the answer comes they
// are sent again whole.
class PaneGate {
public:
    using Clock = std::chrono::steady_clock;
    enum class Then { nothing, send_owed_frame, draw_again };

    // The question: the primary device attributes, wrapped for the terminal outside.
    static std::string question();

    // tmux draws the pane anew from `now`: pictures wait, and the question is due.
    void close(Clock::time_point now);
    bool open() const { return open_; }
    // Whether pictures wait at `now`.
    bool holds(Clock::time_point now) const { return !open_ && now < held_until_; }
    // Whether to ask (again) at `now`; true notes it as asked.
    bool ask_now(Clock::time_point now);
    // When the gate has something to do next (ask again, stop holding), while closed.
    std::optional<Clock::time_point> next_deadline(Clock::time_point now) const;
    // The answer came: what the frames that were held or sent meanwhile need.
    Then answered(Clock::time_point now);
    // Questions sent since the gate last closed: beyond one, more answers may follow.
    int questions() const { return questions_; }

    // How often the question goes again, how long pictures wait at most, and how long
    // it is asked at most (where passthrough has been turned off since).
    static constexpr auto ask_interval = std::chrono::milliseconds(200);
    static constexpr auto longest_hold = std::chrono::seconds(1);
    static constexpr auto longest_asking = std::chrono::seconds(30);

private:
    bool open_ = true;
    int questions_ = 0;
    Clock::time_point held_until_{}, next_question_{}, asking_until_{};
};

}  // namespace korvestan
