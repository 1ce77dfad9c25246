// The terminal device: the screen in the terminal the program was started from.
//  - opens only where standard input and output are both a terminal, and, when found
//    by detection, where TERM names one;
//  - asks the terminal what it shows (terminal_probe.h) and paints with the painter its
//    answers choose (terminal_choice.h): kitty's images, edited in place or patched,
//    sixel, or character cells (in one colour each where the locale is not UTF-8);
//    inside tmux the pixel ways go through its passthrough (terminal_pane_gate.h);
//    answers that come late are never keys, and may still bring pixels;
//  - the whole screen once, then only what changed, fitted to the text area and centred,
//    and drawn again at a new size (terminal_view.h);
//  - a status line where the picture is small; Ctrl+F11 (or Alt+Enter) zooms to a pixel
//    a pixel;
//  - the drawing's name and messages in the terminal's title (terminal_title.h);
//  - keys through the pure decoder (terminal_keys.h); a lone ESC is Esc after a short
//    bound; Ctrl+F5 asks for the screen to be saved (save_asked);
//  - takes from the terminal only as many bytes as the key queue has room for, and never
//    blocks on output (terminal_output.h);
//  - takes the terminal over and gives it back exactly, on every end, signals included
//    (terminal_takeover.h); standard error is held meanwhile and printed after;
//  - end of input is Esc; a termination signal ends the wait (terminated).
// Which terminals show what, and how to set them up: docs/terminal.md.
#include "devices/device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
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
#include "devices/terminal/terminal_questions.h"
#include "devices/terminal/terminal_takeover.h"
#include "devices/terminal/terminal_title.h"
#include "devices/terminal/terminal_view.h"
#include "os/held_messages.h"
#include "os/poll_deadline.h"
#include "os/termination.h"

namespace korvestan {

namespace {

// How long a terminal may take to answer its questions, and how long after an ESC
// byte the rest of a key's sequence may come (locally it comes in the same read).
constexpr int answer_bound_ms = 500;
constexpr int lone_escape_bound_ms = 30;
// Where the answers came slowly, a byte at a time, the rest of a key's sequence may come
// as slowly: the wait for it follows their pace, up to a bound that keeps a lone Esc quick.
constexpr int slowest_lone_escape_bound_ms = 250;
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
// After the last of a burst of new sizes, the screen is drawn once more: some terminals
// clear their window after a redraw that came while they were still resizing.
constexpr auto resize_settle_time = std::chrono::milliseconds(100);

class TerminalDevice final : public DisplayDevice {
public:
    static std::unique_ptr<TerminalDevice> open(TerminalPainting wanted);

    ~TerminalDevice() override
    {
        // A second termination signal now would end the process in the middle of the
        // leave: it waits until the terminal has been given back.
        const TerminationSignalsHeld held;
        const bool cut = output_ && output_->discard();
        // After an end to whatever sequence the discard cut short (only then: a string
        // terminator outside a string is an error to some terminals), the painter's own
        // things (images) as they are now go, and the title a message had taken is
        // given back.
        std::string before_leave;
        if (terminal_taken_over()) {
            if (cut) before_leave = "\x1B\\";
            if (painter_) before_leave += painter_->leave();
            before_leave += title_.give_back_message_title();
        }
        give_terminal_back(leave_wait_ms, before_leave, true);
        set_terminal_output(-1);
        output_.reset();
        close_wake_pipe();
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
                switch (decoded.request) {
                case DeviceRequest::none: break;
                case DeviceRequest::save_screen: return Wait::save_asked;
                case DeviceRequest::undo: return Wait::undo_asked;
                case DeviceRequest::redo: return Wait::redo_asked;
                case DeviceRequest::pointer: pointer_ = screen_pixel_of(decoded.pointer); return Wait::pointer_moved;
                }
                if (!decoded.codes.empty()) return Wait::keys_ready;
            }
            if (input_ended_) {
                pending_.clear();
                keys.push(escape_code);
                return Wait::keys_ready;
            }
            const int output_events = output_->waiting() ? POLLOUT : 0;
            pollfd watched[4] = {{STDIN_FILENO, POLLIN, 0},
                                 {wake_fd(), POLLIN, 0},
                                 {output_->fd(), static_cast<short>(output_events), 0},
                                 {termination_fd(), POLLIN, 0}};
            const bool answers_due = answers_outstanding_ || std::chrono::steady_clock::now() < answers_due_until_;
            const int key_bound = pending_.empty() ? -1 : answers_due ? late_answer_gap_ms : lone_escape_bound_ms_;
            int timeout = key_bound;
            if (settle_at_) timeout = poll_timeout_until(*settle_at_, timeout);
            if (const auto until = title_.message_until()) timeout = poll_timeout_until(*until, timeout);
            if (const auto next = pane_gate_.next_deadline(PaneGate::Clock::now()))
                timeout = poll_timeout_until(*next, timeout);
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
                if (const auto until = title_.message_until(); until && std::chrono::steady_clock::now() >= *until)
                    send(title_.take_message_away());
                // A settling or a message's end that came first is not the end of a key's bound.
                bound_passed = key_bound >= 0 && timeout == key_bound;
                continue;
            }
            if (watched[3].revents & POLLIN) return Wait::terminated;
            if (watched[2].revents & (POLLOUT | POLLERR | POLLHUP)) send_what_waits();
            if (watched[1].revents & POLLIN) drain_wake_pipe();
            if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input(keys.free_space());
        }
    }

    IntPoint pointer_pixel() const override { return pointer_; }

    // In the status line where there is one, until the next message, also before the
    // first frame (a long drawing's progress as it opens); elsewhere in the terminal's
    // title for a few seconds, the terminal's own title kept on its title stack meanwhile
    // (or the drawing's title, which comes back after). An empty text takes the message
    // away at once.
    void show_message(std::string_view text) override
    {
        message_ = terminal_text(text, utf8_);
        if (view_.status_line) {
            send_status_line();
            return;
        }
        if (message_.empty()) {
            send(title_.take_message_away());
            return;
        }
        send(title_.show_message(message_, std::chrono::steady_clock::now() + message_time));
    }

    // The terminal's title while the program runs, the terminal's own kept on its
    // title stack until the end.
    void show_drawing_name(std::string_view name) override
    {
        if (!terminal_taken_over() || title_.names_drawing()) return;
        send(title_.name_drawing(name));
        prepare_leave_bytes();
    }

private:
    TerminalDevice() = default;

    // The screen pixel under a mouse report: in pixels where the terminal reports them,
    // else the centre of the cell reported.
    IntPoint screen_pixel_of(const PointerReport& report) const
    {
        const double x = report.x - 0.5, y = report.y - 0.5;
        if (pixel_mouse_) return painter_->screen_pixel_at(x, y);
        return painter_->screen_pixel_at(x * view_.space.cell_width, y * view_.space.cell_height);
    }

    // What the status line says besides the keys: how cells draw without half blocks,
    // and the last message.
    std::string status_message() const
    {
        if (utf8_ || which_painter_ != Painter::cells) return message_;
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
        const TerminalSignals seen = take_terminal_signals();
        if (seen.stop_refused) {
            std::fputs("korvestan: not stopped: it leads its own session, so nothing could continue it; Esc ends it\n",
                       stderr);
            offer_held_message();
        }
        if (seen.continued) {
            take_over();
            lay_out();
            if (drawn_) draw_all();
        }
        if (seen.stop_dropped) {
            std::fputs("korvestan: not stopped: nothing in its session could continue it; Esc ends it\n", stderr);
            take_over();
            lay_out();
            if (drawn_) draw_all();
            offer_held_message();
        }
        if (seen.resized) {
            close_pane_gate();
            lay_out();
            if (drawn_) draw_all();
            settle_at_ = std::chrono::steady_clock::now() + resize_settle_time;
        }
    }

    void send(const std::string& bytes)
    {
        if (!terminal_taken_over() || bytes.empty()) return;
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
        if (terminal_taken_over()) return;
        take_terminal_over();
        enter_screen();
    }

    void enter_screen()
    {
        std::string enter = "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[0m\x1B[2J";
        if (kitty_keyboard_) enter += "\x1B[>1u";
        // The mouse: presses and motion with a button held, in SGR's form, in pixels
        // where the terminal can. Not in GNU screen, which, while its window tracks the
        // mouse, holds a lone ESC until another key comes, so that Esc would not end.
        if (!place_.in_screen) enter += "\x1B[?1002h\x1B[?1006h";
        if (pixel_mouse_ && !place_.in_screen) enter += "\x1B[?1016h";
        send(enter + title_.on_entering());
        close_pane_gate();
    }

    void prepare_leave_bytes()
    {
        // A string terminator first: the terminal may have been left inside an image's
        // string when what waited was discarded.
        std::string leave = "\x1B\\" + painter_->leave();
        std::size_t painter_end = leave.size();
        if (kitty_keyboard_) leave += "\x1B[<u";
        leave += "\x1B[?1016l\x1B[?1006l\x1B[?1002l";
        leave += title_.on_leaving();
        // Cleared with the cursor at the top left, also where there is no alternate
        // screen to go back to (GNU screen without altscreen).
        leave += "\x1B[0m\x1B[2J\x1B[H\x1B[?7h\x1B[?25h\x1B[?1049l";
        set_leave_sequence(leave, painter_end);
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

    void ask(TerminalPainting wanted);
    void take_cell_size(const TerminalAnswers& said);
    void use_painter(const PainterChoice& choice);
    void take_late_answers();

    std::unique_ptr<TerminalPainter> painter_;
    Painter which_painter_ = Painter::cells;
    // What was asked for and answered, for answers that come late.
    TerminalPainting wanted_ = TerminalPainting::ask;
    TerminalPlace place_;
    TerminalAnswers said_;
    bool answers_outstanding_ = false;
    int lone_escape_bound_ms_ = lone_escape_bound_ms;  // after an ESC, how long the rest of a key may take
    std::vector<std::uint8_t> late_answers_;
    SequenceRest inside_ = SequenceRest::none;  // a long sequence's rest is still coming
    bool kitty_keyboard_ = false;
    bool pixel_mouse_ = false;  // mouse reports come in pixels (SGR-Pixels)
    IntPoint pointer_{0, 0};
    bool cell_size_from_answers_ = false;
    int answered_cell_width_ = assumed_cell_width, answered_cell_height_ = assumed_cell_height;
    int cell_width_ = assumed_cell_width, cell_height_ = assumed_cell_height;
    PictureSpace terminal_;
    TerminalView view_;
    bool zoomed_ = false;
    IntPoint pen_{Screen::width / 2, Screen::height / 2};
    std::string message_;
    TerminalTitle title_;
    bool utf8_ = true;           // the terminal's characters, as the locale says
    std::optional<std::chrono::steady_clock::time_point> settle_at_;
    bool drawn_ = false;
    PresentTracker tracker_;
    bool input_ended_ = false;
    std::vector<std::uint8_t> pending_;
    Screen shown_;  // what the terminal shows, for redraws
    std::unique_ptr<TerminalSignalHandlers> handlers_;
    std::unique_ptr<TerminalOutput> output_;
    bool owes_whole_frame_ = false;
    bool passthrough_ = false;  // pictures go through tmux's passthrough
    PaneGate pane_gate_;
    std::chrono::steady_clock::time_point answers_due_until_{};
    std::string offered_message_;
};

// Asks the terminal (raw mode is on) and chooses how to draw.
void TerminalDevice::ask(TerminalPainting wanted)
{
    const TerminalPlace place = place_of_environment();
    const AskedTerminal asked = ask_terminal(*output_, wanted, place, answer_bound_ms);
    const TerminalAnswers& said = asked.said;
    lone_escape_bound_ms_ = std::clamp(static_cast<int>(asked.byte_gap.count()) * 2 + 20, lone_escape_bound_ms,
                                       slowest_lone_escape_bound_ms);
    pending_ = said.other_bytes;
    // The last answer has not come: the rest are still on their way, however slowly.
    answers_outstanding_ = !asked.all_answered;
    wanted_ = wanted;
    place_ = place;
    said_ = said;
    kitty_keyboard_ = said.kitty_keyboard;
    pixel_mouse_ = said.pixel_mouse;
    take_cell_size(said);
    use_painter(choose_painter(wanted, said, place));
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

void TerminalDevice::use_painter(const PainterChoice& choice)
{
    which_painter_ = choice.painter;
    painter_ = make_painter(choice.painter, choice.passthrough, cell_colours_of_environment(),
                            utf8_ ? CellShape::half_blocks : CellShape::whole_cells,
                            {sixel_limit(said_).width, sixel_limit(said_).height});
    passthrough_ = choice.passthrough && choice.painter != Painter::cells;
}

// The last answer came after the time bound: where the answers show pixels and cells
// were chosen, the better way is taken now, with one whole redraw.
void TerminalDevice::take_late_answers()
{
    answers_outstanding_ = false;
    add_late_answers(said_, read_terminal_answers(late_answers_));
    late_answers_.clear();
    if (said_.pixel_mouse && !pixel_mouse_) {
        pixel_mouse_ = true;
        send("\x1B[?1016h");
    }
    const PainterChoice choice = choose_painter(wanted_, said_, place_);
    if (which_painter_ != Painter::cells || choice.painter == Painter::cells) return;
    if (!cell_size_from_answers_) take_cell_size(said_);
    use_painter(choice);
    prepare_leave_bytes();
    lay_out();
    if (drawn_) draw_all();
}

std::unique_ptr<TerminalDevice> TerminalDevice::open(TerminalPainting wanted)
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        if (wanted != TerminalPainting::ask || named_in_settings())
            std::fputs("korvestan: the terminal device needs a terminal on standard input and output\n", stderr);
        return nullptr;
    }
    if (terminal_taken_over()) return nullptr;  // one terminal, one device
    if (const char* why = unknown_terminal_type(); why && wanted == TerminalPainting::ask && !named_in_settings()) {
        // Detection leaves such a terminal alone: its escape sequences are unknown.
        std::fprintf(stderr,
                     "korvestan: not drawing in the terminal: %s (KORVESTAN_VIDEO=terminal draws there anyway)\n", why);
        return nullptr;
    }
    if (!keep_terminal_settings() || !open_wake_pipe()) return nullptr;

    std::unique_ptr<TerminalDevice> device{new TerminalDevice};
    device->utf8_ = locale_is_utf8();
    device->title_ = TerminalTitle(device->utf8_, !place_of_environment().in_screen);
    device->output_ = std::make_unique<TerminalOutput>(STDOUT_FILENO);
    if (device->output_->fd() < 0) return nullptr;
    set_terminal_output(device->output_->fd());
    device->handlers_ = std::make_unique<TerminalSignalHandlers>();
    set_leave_sequence({}, 0);  // while asking there is nothing on the screen to take back
    // Raw for the answers too, which would otherwise be echoed and held until Enter;
    // from here on every end gives the settings back.
    if (!take_terminal_over()) return nullptr;
    device->ask(wanted);
    device->prepare_leave_bytes();
    device->enter_screen();
    device->lay_out();
    return device;
}

}  // namespace

std::unique_ptr<DisplayDevice> open_terminal_device(TerminalPainting painting) { return TerminalDevice::open(painting); }

}  // namespace korvestan
