// The terminal device: the screen in the terminal the program was started from.
//  - opens only where standard input and output are both a terminal;
//  - asks the terminal what it shows (kitty's graphics query, its name and version, the
//    device attributes as the last question, which every terminal answers, and a time
//    bound for one that answers nothing), and draws through the painter that the answers
//    choose: kitty with frame edits (kitty itself), kitty with placed patches (terminals
//    that show kitty's images but edit no frames), sixel, or character cells; inside tmux
//    the pixel ways go through its passthrough when a wrapped question is answered;
//    inside GNU screen no question that it would show as a title; inside tmux pictures
//    wait, after the switch to the alternate screen and a new size, until the terminal
//    outside has answered a wrapped question (terminal_pane_gate.h);
//  - the whole screen once, then only what changed;
//  - the screen at the largest whole scale that fits the text area (and, in sixel, the
//    largest image the terminal shows: it asks, and takes xterm's default where xterm
//    does not say), centred; smaller
//    text areas shrink it (kitty's frame edits scale into a cell box; the others keep
//    every line); SIGWINCH draws it again at the new size, and once more when the size
//    has settled;
//  - below half the screen's size, the last row is a status line in the terminal's own
//    text: the keys and the last message; Alt+Enter switches to a view one screen pixel
//    to a pixel (or half cell) that follows the pen, and back;
//  - where the locale's characters are not UTF-8, cells are one colour each (no half
//    block), which the status line says, and every text it sends is ASCII;
//  - with a drawing open, the terminal's title is "sketch.korvestan — KORVESTAN" while
//    the program runs (a message's title comes back to it), the terminal's own kept on
//    its title stack;
//  - takes the terminal over on open (alternate screen, hidden cursor, no line wrap, raw
//    mode without ISIG but with output post-processing, kitty's keyboard mode) and gives
//    it back exactly, cleared with the cursor at the top left, on close, on a second
//    termination signal, on a fatal signal (then re-raised) and on SIGTSTP (then
//    stopped; SIGCONT takes it over again and redraws);
//  - keys through the pure decoder (xterm, vt220, Linux console and kitty forms, UTF-8
//    as code page 437); a lone ESC is Esc when nothing follows within a short bound, at
//    once under kitty's keyboard protocol; Ctrl+F5 asks the library to save the screen
//    (save_asked); what came of it shows in the status line, or where there is none in
//    the terminal's title for a few seconds;
//  - takes from the terminal only as many bytes as the key queue has room for;
//  - never blocks on output (terminal_output.h): keys are read while output waits, and
//    frames the terminal is far behind on are replaced by a whole one; giving the
//    terminal back discards what waits, so the leave sequence goes out first;
//  - holds standard error while the terminal is taken over, printed once given back,
//    its last line offered to the status line; sizes told beyond what a real terminal
//    has count as none (terminal_figures.h); answers that come late are never keys,
//    and where they show pixels after cells were chosen, the pixels are taken then;
//  - where the program leads its own session, a stop request, which the kernel would
//    drop, keeps the terminal and says why;
//  - end of input is Esc; a termination signal ends the wait.
#include "devices/device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "core/escape_code.h"
#include "devices/present_tracker.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_choice.h"
#include "devices/terminal/terminal_figures.h"
#include "devices/terminal/terminal_keys.h"
#include "devices/terminal/terminal_locale.h"
#include "devices/terminal/terminal_output.h"
#include "devices/terminal/terminal_painter.h"
#include "devices/terminal/terminal_pane_gate.h"
#include "devices/terminal/terminal_probe.h"
#include "devices/terminal/terminal_view.h"
#include "os/held_messages.h"
#include "os/key_mode.h"
#include "os/termination.h"
#include "os/write_within.h"

namespace korvestan {

namespace {

// How long a terminal may take to answer its questions, and how long after an ESC
// byte the rest of a key's sequence may come (locally it comes in the same read).
constexpr int answer_bound_ms = 500;
constexpr int lone_escape_bound_ms = 30;
// Answers still due after the answer bound (a slow link trickles them in, a byte every
// few tens of milliseconds): until the last one has come, a sequence begun waits this
// long for its next byte, so that no answer turns into keys. The pane gate's answers
// are awaited for a while only (they may never come).
constexpr auto late_answers_window = std::chrono::seconds(3);
constexpr int late_answer_gap_ms = 250;
// How long the last words to a terminal (the leave sequence, held messages) may wait
// for it to read, at an ordinary end; a terminal that does not read loses them.
constexpr int leave_wait_ms = 200;
// How long a message stays shown.
constexpr auto message_time = std::chrono::seconds(4);
// Pixels of a cell where the terminal does not say (so a sixel lands near its place).
constexpr int assumed_cell_width = 8, assumed_cell_height = 16;

// ---- What the signal handlers need: plain data, async-signal-safe to use. ----
struct termios saved_settings;
struct termios raw_settings;
volatile std::sig_atomic_t taken_over = 0;
// The leave sequence: a string terminator and the painter's part, then the rest. Two
// buffers, so that one is prepared anew (a new painter, a title) while a signal
// handler may be reading the other, the one `leave_in_use` names.
struct LeaveBytes {
    char bytes[256];
    std::size_t length = 0;
    std::size_t painter_end = 0;  // where the painter's part ends
};
LeaveBytes leave_sequences[2];
volatile std::sig_atomic_t leave_in_use = 0;
int wake_pipe[2] = {-1, -1};
int output_fd = -1;  // the non-blocking way to the terminal
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t stop_refused = 0;
volatile std::sig_atomic_t stop_asked = 0;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Gives the terminal back as it was; safe inside a signal handler, where nothing may
// wait (`wait_ms` 0). What still waits for the terminal is discarded first, so that
// the leave sequence (after `first`, the painter's own) is next in line however stalled
// the terminal is; it goes out when the terminal reads again. The settings never wait
// for output (TCSANOW). Where `first` already holds the painter's part, as it is now,
// the prepared one is left out.
void give_terminal_back(int wait_ms, std::string_view first = {}, bool painter_part_in_first = false)
{
    if (!taken_over) return;
    taken_over = 0;
    const int saved_errno = errno;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    if (output_fd >= 0) {
        ::tcflush(output_fd, TCOFLUSH);
        write_within(output_fd, first.data(), first.size(), wait_ms);
        const LeaveBytes& leave = leave_sequences[leave_in_use];
        const std::size_t from = painter_part_in_first ? leave.painter_end : 0;
        write_within(output_fd, leave.bytes + from, leave.length - from, wait_ms);
        release_standard_error(output_fd, wait_ms);
    }
    errno = saved_errno;
}

void give_terminal_back_now() { give_terminal_back(0); }

void wake()
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void on_fatal_signal(int signal_number)
{
    give_terminal_back(0);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void on_stop_request(int)
{
    const int saved_errno = errno;
    give_terminal_back(0);
    // Stops once this handler returns; SIGCONT then brings the handler back.
    std::signal(SIGTSTP, SIG_DFL);
    stop_asked = 1;
    continued = 0;
    std::raise(SIGTSTP);
    // Continued, or the stop dropped: the wait takes the terminal again, even where the
    // signal came while it was not waiting (it would otherwise wait for a key first).
    wake();
    errno = saved_errno;
}

// Where the program cannot be stopped (key_mode.h) it keeps the terminal, and says why.
void on_stop_refused(int)
{
    stop_refused = 1;
    wake();
}

void on_continue(int)
{
    struct sigaction action {};
    action.sa_handler = on_stop_request;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
    continued = 1;
    wake();
}

void on_resize(int)
{
    resized = 1;
    wake();
}

// The handlers this device sets, and what was there before, put back on close.
class SignalHandlers {
public:
    SignalHandlers()
    {
        set(SIGTSTP, leads_own_session() ? on_stop_refused : on_stop_request);
        set(SIGCONT, on_continue);
        set(SIGWINCH, on_resize);
        // A fatal signal restores first, but only where nobody (a sanitizer, a
        // debugger's helper) handles it already.
        for (int s : fatal_signals) {
            struct sigaction current {};
            ::sigaction(s, nullptr, &current);
            if (current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO)) set(s, on_fatal_signal);
        }
        set_emergency_restorer(give_terminal_back_now);
    }
    ~SignalHandlers()
    {
        set_emergency_restorer(nullptr);
        for (int i = count_ - 1; i >= 0; --i) ::sigaction(saved_[i].number, &saved_[i].action, nullptr);
    }
    SignalHandlers(const SignalHandlers&) = delete;
    SignalHandlers& operator=(const SignalHandlers&) = delete;

private:
    void set(int number, void (*handler)(int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        saved_[count_].number = number;
        ::sigaction(number, &action, &saved_[count_].action);
        ++count_;
    }
    struct Saved {
        int number;
        struct sigaction action;
    };
    Saved saved_[8];
    int count_ = 0;
};

bool environment_says(const char* name, std::initializer_list<const char*> values)
{
    const char* value = std::getenv(name);
    if (!value) return false;
    for (const char* v : values)
        if (std::strstr(value, v)) return true;
    return false;
}

// Whether the device was asked for by name rather than found by detection.
bool named_in_settings()
{
    const char* video = std::getenv("KORVESTAN_VIDEO");
    return video && *video;
}

// Why TERM tells nothing of what the terminal understands, or null when it names one.
const char* unknown_terminal_type()
{
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "TERM is not set";
    if (std::strcmp(term, "dumb") == 0) return "TERM is dumb";
    return nullptr;
}

CellColours cell_colours_of_environment()
{
    if (environment_says("COLORTERM", {"truecolor", "24bit"})) return CellColours::direct;
    if (environment_says("TERM", {"256color"})) return CellColours::indexed_256;
    return CellColours::ansi_16;
}

// After the last of a burst of new sizes, the screen is drawn once more: some terminals
// clear their window after a redraw that came while they were still resizing.
constexpr auto resize_settle_time = std::chrono::milliseconds(100);

class TerminalDevice final : public DisplayDevice {
public:
    static std::unique_ptr<TerminalDevice> open(TerminalDrawing wanted);

    ~TerminalDevice() override
    {
        // A second termination signal now would end the process in the middle of the
        // leave: it waits until the terminal has been given back.
        const TerminationSignalsHeld held;
        if (output_) output_->discard();
        // After an end to whatever sequence the discard cut short, the painter's own
        // things (images) as they are now go, and the title a message had taken is
        // given back.
        std::string before_leave;
        if (taken_over) {
            before_leave = "\x1B\\";
            if (painter_) before_leave += painter_->leave();
            // The drawing's title is given back by the leave sequence itself.
            if (message_until_ && drawing_title_.empty()) before_leave += "\x1B[23;2t";
        }
        message_until_.reset();
        give_terminal_back(leave_wait_ms, before_leave, true);
        output_fd = -1;
        output_.reset();
        for (int& fd : wake_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    void present(const Screen& screen, const IntRect& changed) override
    {
        offer_held_message();
        // A terminal far behind gets no more edits: one whole frame once it catches up.
        if (output_->drop_frames_if_behind()) owes_whole_frame_ = true;
        auto [area, whole] = tracker_.next(screen, changed);
        if (owes_whole_frame_) {
            area = {0, 0, Screen::width, Screen::height};
            whole = true;
        }
        if (area.is_empty()) return;
        for (int y = area.top; y < area.bottom; ++y)
            std::memcpy(shown_.row_for_writing(y) + area.left, screen.row(y) + area.left,
                        static_cast<std::size_t>(area.width()));
        shown_.palette = screen.palette;
        if (pictures_held()) {
            owes_whole_frame_ = true;
            drawn_ = true;
            return;
        }
        if (owes_whole_frame_ && output_->waiting()) return;  // sent when the queue has drained
        owes_whole_frame_ = false;
        if (whole) {
            draw_all();
            return;
        }
        follow_pen(area);
        if (zoomed_ && pen_near_edge(view_.fit.view, pen_)) {
            lay_out();
            draw_all();
            return;
        }
        send(painter_->update(shown_, area));
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        if (keys.full()) return Wait::keys_ready;
        bool bound_passed = false;
        for (;;) {
            if (termination_signal() != 0) return Wait::terminated;
            handle_signal_flags();
            tend_pane_gate();
            if (!pending_.empty() || input_ended_) {
                const DecodedKeys decoded =
                    decode_terminal_keys(pending_, keys.free_space(), bound_passed || input_ended_, inside_);
                bound_passed = false;
                inside_ = decoded.inside;
                for (std::uint8_t code : decoded.codes) keys.push(code);
                // As much as a terminal says of itself, and no more from one that says far more.
                if (answers_outstanding_ && late_answers_.size() < 4096)
                    late_answers_.insert(late_answers_.end(), decoded.answers.begin(), decoded.answers.end());
                if (decoded.attributes_answer) {
                    answers_due_until_ = {};
                    if (answers_outstanding_) take_late_answers();
                    pane_drawn();
                }
                if (decoded.zoom_switches % 2) switch_zoom();
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
                if (decoded.screen_saves > 0) return Wait::save_asked;
                if (!decoded.codes.empty()) return Wait::keys_ready;
            }
            if (input_ended_) {
                pending_.clear();
                keys.push(escape_code);
                return Wait::keys_ready;
            }
            const int output_events = output_->waiting() ? POLLOUT : 0;
            pollfd watched[4] = {{STDIN_FILENO, POLLIN, 0},
                                 {wake_pipe[0], POLLIN, 0},
                                 {output_->fd(), static_cast<short>(output_events), 0},
                                 {termination_fd(), POLLIN, 0}};
            const bool answers_due = answers_outstanding_ || std::chrono::steady_clock::now() < answers_due_until_;
            const int key_bound = pending_.empty() ? -1 : answers_due ? late_answer_gap_ms : lone_escape_bound_ms;
            int timeout = key_bound;
            if (settle_at_) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*settle_at_ - std::chrono::steady_clock::now());
                const int settle_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
                timeout = timeout < 0 ? settle_ms : std::min(timeout, settle_ms);
            }
            timeout = message_timeout(timeout);
            timeout = pane_gate_timeout(timeout);
            const int ready = ::poll(watched, termination_fd() >= 0 ? 4 : 3, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                input_ended_ = true;
                continue;
            }
            if (ready == 0) {
                if (settle_at_ && std::chrono::steady_clock::now() >= *settle_at_) {
                    settle_at_.reset();
                    lay_out();
                    if (drawn_) draw_all();
                    continue;
                }
                if (message_until_ && std::chrono::steady_clock::now() >= *message_until_) take_message_away();
                // A settling or a message's end that came first is not the end of a key's bound.
                bound_passed = key_bound >= 0 && timeout == key_bound;
                continue;
            }
            if (watched[3].revents & POLLIN) return Wait::terminated;
            if (watched[2].revents & (POLLOUT | POLLERR | POLLHUP)) send_what_waits();
            if (watched[1].revents & POLLIN) {
                char drain[64];
                while (::read(wake_pipe[0], drain, sizeof drain) > 0) {}
            }
            if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input(keys.free_space());
        }
    }

    // In the status line where there is one, until the next message; elsewhere in the
    // terminal's title for a few seconds, the terminal's own title kept on its title
    // stack meanwhile (or the drawing's title, which comes back after).
    void show_message(std::string_view text) override
    {
        message_ = terminal_text(text);
        if (view_.status_line) {
            if (drawn_) send_status_line();
            return;
        }
        const char* keep_title = message_until_ || !drawing_title_.empty() ? "" : "\x1B[22;2t";
        send(keep_title + title_bytes("KORVESTAN" + title_separator() + message_));
        message_until_ = std::chrono::steady_clock::now() + message_time;
    }

    // The terminal's title while the program runs, the terminal's own kept on its
    // title stack until the end.
    void show_drawing_name(std::string_view name) override
    {
        if (!taken_over || !drawing_title_.empty()) return;
        drawing_title_ = terminal_text(name) + title_separator() + "KORVESTAN";
        send(drawing_title_bytes());
        prepare_leave_bytes();
    }

private:
    TerminalDevice() = default;

    // How long a wait may block so that a message goes on time; `wanted` -1 is for ever.
    int message_timeout(int wanted) const
    {
        if (!message_until_) return wanted;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*message_until_ - std::chrono::steady_clock::now());
        const int left_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        return wanted < 0 ? left_ms : std::min(wanted, left_ms);
    }

    void take_message_away()
    {
        if (!message_until_) return;
        message_until_.reset();
        send(drawing_title_.empty() ? "\x1B[23;2t" : title_bytes(drawing_title_));
    }

    // The terminal's own text: nothing in it may become a sequence of the terminal's,
    // and only ASCII where its characters are not UTF-8.
    std::string terminal_text(std::string_view text) const
    {
        return utf8_ ? printable_text(text) : ascii_text(printable_text(text));
    }
    std::string title_separator() const { return utf8_ ? " \u2014 " : " - "; }
    static std::string title_bytes(const std::string& title) { return "\x1B]2;" + title + "\x1B\\"; }
    // The terminal's own title pushed on its stack, and the drawing's shown.
    std::string drawing_title_bytes() const
    {
        return drawing_title_.empty() ? std::string() : "\x1B[22;2t" + title_bytes(drawing_title_);
    }
    // What the status line says besides the keys: how cells draw without half blocks,
    // and the last message.
    std::string status_message() const
    {
        if (utf8_ || painting_ != Painting::cells) return message_;
        const std::string note = "one colour a cell (the locale is not UTF-8)";
        return message_.empty() ? note : note + " - " + message_;
    }

    void read_input(std::size_t room)
    {
        // Never more bytes than the queue has room for codes: each code takes a byte.
        const std::size_t wanted = room > pending_.size() ? room - pending_.size() : 1;
        std::uint8_t block[KeyQueue::capacity];
        const ssize_t n = ::read(STDIN_FILENO, block, std::min(wanted, sizeof block));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            input_ended_ = true;
            return;
        }
        pending_.insert(pending_.end(), block, block + n);
    }

    void handle_signal_flags()
    {
        if (stop_refused) {
            stop_refused = 0;
            std::fputs("korvestan: not stopped: it leads its own session, so nothing could continue it; Esc ends it\n",
                       stderr);
            offer_held_message();
        }
        if (continued) {
            continued = 0;
            stop_asked = 0;
            take_over();
            lay_out();
            if (drawn_) draw_all();
        }
        if (stop_asked) {
            stop_asked = 0;
            // Running on without a SIGCONT: the kernel dropped the stop, as it does in a
            // process group that nothing in the session outside it could continue (a
            // script that the session's leader runs the program from). The terminal is
            // taken again, and later stop requests keep it.
            struct sigaction refuse {};
            refuse.sa_handler = on_stop_refused;
            sigemptyset(&refuse.sa_mask);
            ::sigaction(SIGTSTP, &refuse, nullptr);
            std::fputs("korvestan: not stopped: nothing in its session could continue it; Esc ends it\n", stderr);
            take_over();
            lay_out();
            if (drawn_) draw_all();
            offer_held_message();
        }
        if (resized) {
            resized = 0;
            close_pane_gate();
            lay_out();
            if (drawn_) draw_all();
            settle_at_ = std::chrono::steady_clock::now() + resize_settle_time;
        }
    }

    void send(const std::string& bytes)
    {
        if (!taken_over || bytes.empty()) return;
        output_->send(bytes);
    }
    // As the terminal reads; a frame owed is sent once all before it has gone.
    void send_what_waits()
    {
        output_->flush();
        send_owed_frame();
    }
    void send_owed_frame()
    {
        if (!owes_whole_frame_ || output_->waiting() || pictures_held()) return;
        owes_whole_frame_ = false;
        draw_all();
    }

    bool pictures_held() const { return pane_gate_.holds(PaneGate::Clock::now()); }

    // tmux draws the pane anew: pictures wait until it passes them on again.
    void close_pane_gate()
    {
        if (!passthrough_) return;
        pane_gate_.close(PaneGate::Clock::now());
        tend_pane_gate();
    }
    void tend_pane_gate()
    {
        if (pane_gate_.open()) return;
        const auto now = PaneGate::Clock::now();
        if (pane_gate_.ask_now(now)) {
            send(PaneGate::question());
            // Its answer may come in pieces: a sequence begun is not a lone Esc.
            answers_due_until_ = std::max(answers_due_until_, now + late_answers_window);
        }
        send_owed_frame();  // when the pictures have waited long enough
    }
    void pane_drawn()
    {
        // Answers to the questions asked again may still be on their way.
        if (!pane_gate_.open() && pane_gate_.questions() > 1)
            answers_due_until_ = std::chrono::steady_clock::now() + late_answers_window;
        switch (pane_gate_.answered(PaneGate::Clock::now())) {
        case PaneGate::Then::nothing: break;
        case PaneGate::Then::send_owed_frame: send_owed_frame(); break;
        case PaneGate::Then::draw_again:
            if (drawn_) draw_all();
            break;
        }
    }
    int pane_gate_timeout(int wanted) const
    {
        const auto now = PaneGate::Clock::now();
        const auto next = pane_gate_.next_deadline(now);
        if (!next) return wanted;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        const int left_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        return wanted < 0 ? left_ms : std::min(wanted, left_ms);
    }
    // What went to standard error while it is held, to the status line too.
    void offer_held_message()
    {
        std::string last = last_held_message();
        if (last.empty() || last == offered_message_) return;
        offered_message_ = last;
        show_message(last);
    }

    // After a stop: the terminal was given back, and is taken again.
    void take_over()
    {
        if (taken_over) return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
        taken_over = 1;
        hold_standard_error(output_fd);
        enter_screen();
    }

    void enter_screen()
    {
        std::string enter = "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[0m\x1B[2J";
        if (kitty_keyboard_) enter += "\x1B[>1u";
        send(enter + drawing_title_bytes());
        close_pane_gate();
    }

    void prepare_leave_bytes()
    {
        // A string terminator first: the terminal may have been left inside an image's
        // string when what waited was discarded.
        std::string leave = "\x1B\\" + painter_->leave();
        std::size_t painter_end = leave.size();
        if (kitty_keyboard_) leave += "\x1B[<u";
        if (!drawing_title_.empty()) leave += "\x1B[23;2t";
        // Cleared with the cursor at the top left, also where there is no alternate
        // screen to go back to (GNU screen without altscreen).
        leave += "\x1B[0m\x1B[2J\x1B[H\x1B[?7h\x1B[?25h\x1B[?1049l";
        LeaveBytes& prepared = leave_sequences[1 - leave_in_use];
        if (leave.size() > sizeof prepared.bytes) {
            const std::size_t cut = leave.size() - sizeof prepared.bytes;
            leave.erase(0, cut);
            painter_end = painter_end > cut ? painter_end - cut : 0;
        }
        prepared.length = leave.size();
        prepared.painter_end = painter_end;
        std::memcpy(prepared.bytes, leave.data(), prepared.length);
        leave_in_use = 1 - leave_in_use;
    }

    // Where the screen goes at the terminal's present size.
    void lay_out()
    {
        winsize size{};
        // A size no terminal has counts as none (terminal_figures.h).
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || !plausible_grid(size.ws_col, size.ws_row)) {
            size.ws_col = 80;
            size.ws_row = 24;
        }
        PictureSpace terminal;
        terminal.columns = size.ws_col;
        terminal.rows = size.ws_row;
        cell_width_ = answered_cell_width_, cell_height_ = answered_cell_height_;
        if (!cell_size_from_answers_) {
            const bool pixels_told = plausible_area(size.ws_xpixel, size.ws_ypixel);
            cell_width_ = pixels_told ? size.ws_xpixel / terminal.columns : assumed_cell_width;
            cell_height_ = pixels_told ? size.ws_ypixel / terminal.rows : assumed_cell_height;
        }
        terminal.cell_width = bounded_cell_width(cell_width_, terminal.columns);
        terminal.cell_height = bounded_cell_height(cell_height_, terminal.rows);
        terminal_ = terminal;
        view_ = choose_view(*painter_, terminal, zoomed_, pen_);
        painter_->lay_out(view_.space, view_.fit);
    }

    void draw_all()
    {
        drawn_ = true;
        if (pictures_held()) {
            owes_whole_frame_ = true;
            return;
        }
        send(painter_->redraw_all(shown_));
        if (view_.status_line) send_status_line();
    }

    void send_status_line()
    {
        send(status_line_bytes(status_text(zoomed_, view_.fit.view, status_message(), utf8_), terminal_.rows - 1,
                               terminal_.columns));
    }

    // The device sees no pen; a small change is where the pen drew.
    void follow_pen(const IntRect& area)
    {
        if (area.width() > Screen::width / 4 || area.height() > Screen::height / 4) return;
        pen_ = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    }

    void switch_zoom()
    {
        zoomed_ = !zoomed_;
        lay_out();
        if (drawn_) draw_all();
    }

    void ask(TerminalDrawing wanted);
    void take_cell_size(const TerminalAnswers& said);
    void use_painting(const PaintingChoice& choice);
    void take_late_answers();

    std::unique_ptr<TerminalPainter> painter_;
    Painting painting_ = Painting::cells;
    // What was asked for and answered, for answers that come late.
    TerminalDrawing wanted_ = TerminalDrawing::ask;
    TerminalPlace place_;
    TerminalAnswers said_;
    bool answers_outstanding_ = false;
    std::vector<std::uint8_t> late_answers_;
    SequenceRest inside_ = SequenceRest::none;  // a long sequence's rest is still coming
    bool kitty_keyboard_ = false;
    bool cell_size_from_answers_ = false;
    int answered_cell_width_ = assumed_cell_width, answered_cell_height_ = assumed_cell_height;
    int cell_width_ = assumed_cell_width, cell_height_ = assumed_cell_height;
    PictureSpace terminal_;
    TerminalView view_;
    bool zoomed_ = false;
    IntPoint pen_{Screen::width / 2, Screen::height / 2};
    std::string message_;
    std::string drawing_title_;  // "sketch.korvestan — KORVESTAN" with a drawing open
    bool utf8_ = true;           // the terminal's characters, as the locale says
    std::optional<std::chrono::steady_clock::time_point> settle_at_;
    bool drawn_ = false;
    PresentTracker tracker_;
    bool input_ended_ = false;
    std::optional<std::chrono::steady_clock::time_point> message_until_;
    std::vector<std::uint8_t> pending_;
    Screen shown_;  // what the terminal shows, for redraws
    std::unique_ptr<SignalHandlers> handlers_;
    std::unique_ptr<TerminalOutput> output_;
    bool owes_whole_frame_ = false;
    bool passthrough_ = false;  // pictures go through tmux's passthrough
    PaneGate pane_gate_;
    std::chrono::steady_clock::time_point answers_due_until_{};
    std::string offered_message_;
};

TerminalPlace place_of_environment()
{
    const char* tmux = std::getenv("TMUX");
    const char* screen_session = std::getenv("STY");
    const char* term = std::getenv("TERM");
    TerminalPlace place;
    place.in_tmux = tmux && *tmux;
    place.in_screen = (screen_session && *screen_session) ||
                      (!place.in_tmux && term && std::string_view(term).starts_with("screen"));
    return place;
}

// Asks the terminal (raw mode is on) and chooses how to draw.
void TerminalDevice::ask(TerminalDrawing wanted)
{
    const TerminalPlace place = place_of_environment();
    const bool wants_pixels = wanted == TerminalDrawing::ask || wanted == TerminalDrawing::kitty ||
                              wanted == TerminalDrawing::sixel;
    const std::string q = terminal_questions(asks_graphics_query(wanted, place), asks_sixel_size(wanted, place));
    // tmux answers for itself; the terminal it runs in answers only what passes through.
    const std::string questions = place.in_tmux && wants_pixels ? "\x1B[?u" + tmux_passthrough(q) : q;
    output_->send(questions);

    std::vector<std::uint8_t> answers;
    TerminalAnswers said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_bound_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::uint8_t block[512];
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answers.insert(answers.end(), block, block + n);
        said = read_terminal_answers(answers);
        if (said.attributes_seen) break;
    }
    said = read_terminal_answers(answers);
    pending_ = said.other_bytes;
    // The last answer has not come: the rest are still on their way, however slowly.
    answers_outstanding_ = !said.attributes_seen;
    wanted_ = wanted;
    place_ = place;
    said_ = said;
    kitty_keyboard_ = said.kitty_keyboard;
    take_cell_size(said);
    use_painting(choose_painting(wanted, said, place));
}

void TerminalDevice::take_cell_size(const TerminalAnswers& said)
{
    // An absurd figure counts as none, as the sizes do in lay_out.
    if (plausible_cell_size(said.cell_width, said.cell_height)) {
        answered_cell_width_ = said.cell_width;
        answered_cell_height_ = said.cell_height;
        cell_size_from_answers_ = true;
    } else if (plausible_area(said.area_width, said.area_height)) {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && plausible_grid(size.ws_col, size.ws_row)) {
            answered_cell_width_ = said.area_width / size.ws_col;
            answered_cell_height_ = said.area_height / size.ws_row;
            cell_size_from_answers_ = answered_cell_width_ > 0 && answered_cell_height_ > 0;
        }
    }
}

void TerminalDevice::use_painting(const PaintingChoice& choice)
{
    painting_ = choice.painting;
    painter_ = make_painter(choice.painting, choice.passthrough, cell_colours_of_environment(),
                            utf8_ ? CellShape::half_blocks : CellShape::whole_cells,
                            {sixel_limit(said_).width, sixel_limit(said_).height});
    passthrough_ = choice.passthrough && choice.painting != Painting::cells;
}

// The last answer came after the time bound: where the answers show pixels and cells
// were chosen, the better way is taken now, with one whole redraw.
void TerminalDevice::take_late_answers()
{
    answers_outstanding_ = false;
    add_late_answers(said_, read_terminal_answers(late_answers_));
    late_answers_.clear();
    const PaintingChoice choice = choose_painting(wanted_, said_, place_);
    if (painting_ != Painting::cells || choice.painting == Painting::cells) return;
    if (!cell_size_from_answers_) take_cell_size(said_);
    use_painting(choice);
    prepare_leave_bytes();
    lay_out();
    if (drawn_) draw_all();
}

std::unique_ptr<TerminalDevice> TerminalDevice::open(TerminalDrawing wanted)
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        if (wanted != TerminalDrawing::ask || named_in_settings())
            std::fputs("korvestan: the terminal device needs a terminal on standard input and output\n", stderr);
        return nullptr;
    }
    if (taken_over) return nullptr;  // one terminal, one device
    if (const char* why = unknown_terminal_type(); why && wanted == TerminalDrawing::ask && !named_in_settings()) {
        // Detection leaves such a terminal alone: its escape sequences are unknown.
        std::fprintf(stderr,
                     "korvestan: not drawing in the terminal: %s (KORVESTAN_VIDEO=terminal draws there anyway)\n", why);
        return nullptr;
    }
    if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return nullptr;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    raw_settings = key_mode_of(saved_settings);

    std::unique_ptr<TerminalDevice> device{new TerminalDevice};
    device->utf8_ = locale_is_utf8();
    device->output_ = std::make_unique<TerminalOutput>(STDOUT_FILENO);
    if (device->output_->fd() < 0) return nullptr;
    output_fd = device->output_->fd();
    device->handlers_ = std::make_unique<SignalHandlers>();
    // Raw for the answers too, which would otherwise be echoed and held until Enter.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) != 0) return nullptr;
    leave_sequences[leave_in_use].length = 0;  // while asking there is nothing on the screen to take back
    leave_sequences[leave_in_use].painter_end = 0;
    taken_over = 1;    // from here on every end gives the settings back
    hold_standard_error(output_fd);
    device->ask(wanted);
    device->prepare_leave_bytes();
    device->enter_screen();
    device->lay_out();
    return device;
}

}  // namespace

std::unique_ptr<DisplayDevice> open_terminal_device(TerminalDrawing drawing) { return TerminalDevice::open(drawing); }

}  // namespace korvestan
