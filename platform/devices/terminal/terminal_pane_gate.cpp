/*
 * Keeps a gate as one flag and three times, all set from the moment of closing and compared with
 * the time the caller passes in. The caller asks when ask_now says so, sleeps until next_deadline
 * and reports the answer.
 */
#include "devices/terminal/terminal_pane_gate.h"

#include <algorithm>

#include "devices/terminal/terminal_probe.h"

namespace korvestan {

std::string PaneGate::question() { return tmux_passthrough("\x1B[c"); }

void PaneGate::close(Clock::time_point now)
{
    open_ = false;
    questions_ = 0;
    held_until_ = now + longest_hold;
    next_question_ = now;
    asking_until_ = now + longest_asking;
}

bool PaneGate::ask_now(Clock::time_point now)
{
    if (open_) return false;
    if (now >= asking_until_) {
        // No answer for this long: pictures have gone unconfirmed, as without the gate.
        open_ = true;
        return false;
    }
    if (now < next_question_) return false;
    next_question_ = now + ask_interval;
    ++questions_;
    return true;
}

std::optional<PaneGate::Clock::time_point> PaneGate::next_deadline(Clock::time_point now) const
{
    if (open_) return std::nullopt;
    Clock::time_point next = std::min(next_question_, asking_until_);
    // A hold already over is left out, or its past time would wake the caller at once.
    if (now < held_until_) next = std::min(next, held_until_);
    return next;
}

PaneGate::Then PaneGate::answered(Clock::time_point now)
{
    if (open_) return Then::nothing;
    open_ = true;
    // Answered 0.4 s after closing, the held frame is still owed; after 1.5 s, pictures went
    // unconfirmed.
    return now < held_until_ ? Then::send_owed_frame : Then::draw_again;
}

}  // namespace korvestan
