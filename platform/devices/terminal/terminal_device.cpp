// The terminal device: the screen in the terminal the program was started from.
//  - opens only where standard input and output are both a terminal;
//  - asks the terminal what it shows (kitty's graphics query, the device attributes as
//    the last question, which every terminal answers, and a time bound for one that
//    answers nothing) and draws with kitty images, sixel or character cells; inside
//    tmux the pixel ways go through its passthrough when a wrapped question is answered;
//  - the whole screen once, then only what changed: kitty edits its image in place,
//    sixel redraws the changed whole cells, cells rewrite the cells whose colours changed;
//  - the screen at the largest whole scale that fits the text area, centred; smaller
//    text areas shrink it (kitty scales into a cell box; sixel and cells keep every line);
//    SIGWINCH draws it again at the new size;
//  - takes the terminal over on open (alternate screen, hidden cursor, no line wrap, raw
//    mode without ISIG but with output post-processing, kitty's keyboard mode) and gives
//    it back exactly on close, on a second termination signal, on a fatal signal (then
//    re-raised) and on SIGTSTP (then stopped; SIGCONT takes it over again and redraws);
//  - keys through the pure decoder (xterm, vt220, Linux console and kitty forms, UTF-8
//    as code page 437); a lone ESC is Esc when nothing follows within a short bound, at
//    once under kitty's keyboard protocol; Ctrl+F5 saves the screen as korvestan-NNN.png;
//  - takes from the terminal only as many bytes as the key queue has room for;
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
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "core/escape_code.h"
#include "library/png_snapshot.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_fit.h"
#include "devices/terminal/terminal_keys.h"
#include "devices/terminal/terminal_kitty.h"
#include "devices/terminal/terminal_probe.h"
#include "devices/terminal/terminal_sixel.h"
#include "os/key_mode.h"
#include "os/termination.h"

namespace korvestan {

namespace {

constexpr std::uint32_t image_id = 4242;
// How long a terminal may take to answer its questions, and how long after an ESC
// byte the rest of a key's sequence may come (locally it comes in the same read).
constexpr int answer_bound_ms = 500;
constexpr int lone_escape_bound_ms = 30;
// Pixels of a cell where the terminal does not say (so a sixel lands near its place).
constexpr int assumed_cell_width = 8, assumed_cell_height = 16;

// ---- What the signal handlers need: plain data, async-signal-safe to use. ----
struct termios saved_settings;
struct termios raw_settings;
volatile std::sig_atomic_t taken_over = 0;
char leave_bytes[256];
std::size_t leave_length = 0;
int wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void write_fully(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Gives the terminal back as it was; safe inside a signal handler.
void give_terminal_back()
{
    if (!taken_over) return;
    taken_over = 0;
    write_fully(STDOUT_FILENO, leave_bytes, leave_length);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_settings);
}

void wake()
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void on_fatal_signal(int signal_number)
{
    give_terminal_back();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void on_stop_request(int)
{
    const int saved_errno = errno;
    give_terminal_back();
    // Stops once this handler returns; SIGCONT then brings the handler back.
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    errno = saved_errno;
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
        set(SIGTSTP, on_stop_request);
        set(SIGCONT, on_continue);
        set(SIGWINCH, on_resize);
        // A fatal signal restores first, but only where nobody (a sanitizer, a
        // debugger's helper) handles it already.
        for (int s : fatal_signals) {
            struct sigaction current {};
            ::sigaction(s, nullptr, &current);
            if (current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO)) set(s, on_fatal_signal);
        }
        set_emergency_restorer(give_terminal_back);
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

CellColours cell_colours_of_environment()
{
    if (environment_says("COLORTERM", {"truecolor", "24bit"})) return CellColours::direct;
    if (environment_says("TERM", {"256color"})) return CellColours::indexed_256;
    return CellColours::ansi_16;
}

enum class Drawing { kitty, sixel, cells };

class TerminalDevice final : public DisplayDevice {
public:
    static std::unique_ptr<TerminalDevice> open(TerminalDrawing wanted);

    ~TerminalDevice() override
    {
        give_terminal_back();
        for (int& fd : wake_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    void present(const Screen& screen, const IntRect& changed) override
    {
        IntRect area = changed;
        const bool whole = !drawn_ || screen.palette != shown_.palette;
        if (whole) area = {0, 0, Screen::width, Screen::height};
        area = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, Screen::width),
                std::min(area.bottom, Screen::height)};
        if (area.is_empty()) return;
        for (int y = area.top; y < area.bottom; ++y)
            std::memcpy(shown_.row_for_writing(y) + area.left, screen.row(y) + area.left,
                        static_cast<std::size_t>(area.width()));
        shown_.palette = screen.palette;
        if (whole)
            draw_all();
        else
            draw(area);
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        if (keys.full()) return Wait::keys_ready;
        bool bound_passed = false;
        for (;;) {
            if (termination_signal() != 0) return Wait::terminated;
            handle_signal_flags();
            if (!pending_.empty() || input_ended_) {
                const DecodedKeys decoded = decode_terminal_keys(pending_, keys.free_space(), bound_passed || input_ended_);
                bound_passed = false;
                for (std::uint8_t code : decoded.codes) keys.push(code);
                for (int i = 0; i < decoded.screen_saves; ++i) save_screen_under_new_name(shown_, next_snapshot_);
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
                if (!decoded.codes.empty()) return Wait::keys_ready;
            }
            if (input_ended_) {
                pending_.clear();
                keys.push(escape_code);
                return Wait::keys_ready;
            }
            pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}, {termination_fd(), POLLIN, 0}};
            const int timeout = pending_.empty() ? -1 : lone_escape_bound_ms;
            const int ready = ::poll(watched, termination_fd() >= 0 ? 3 : 2, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                input_ended_ = true;
                continue;
            }
            if (ready == 0) {
                bound_passed = true;
                continue;
            }
            if (watched[2].revents & POLLIN) return Wait::terminated;
            if (watched[1].revents & POLLIN) {
                char drain[64];
                while (::read(wake_pipe[0], drain, sizeof drain) > 0) {}
            }
            if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input(keys.free_space());
        }
    }

private:
    TerminalDevice() = default;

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
        if (continued) {
            continued = 0;
            take_over();
            lay_out();
            if (drawn_) draw_all();
        }
        if (resized) {
            resized = 0;
            lay_out();
            if (drawn_) draw_all();
        }
    }

    void send(const std::string& bytes)
    {
        if (!taken_over || bytes.empty()) return;
        write_fully(STDOUT_FILENO, bytes.data(), bytes.size());
    }
    // Graphics for the terminal that tmux runs in, when we are inside tmux.
    void send_graphics(const std::string& bytes) { send(passthrough_ ? tmux_passthrough(bytes) : bytes); }

    static std::string cursor_to(int row, int column)
    {
        return "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }

    // After a stop: the terminal was given back, and is taken again.
    void take_over()
    {
        if (taken_over) return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
        taken_over = 1;
        enter_screen();
    }

    void enter_screen()
    {
        std::string enter = "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[0m\x1B[2J";
        if (kitty_keyboard_) enter += "\x1B[>1u";
        send(enter);
    }

    void prepare_leave_bytes()
    {
        std::string leave;
        if (drawing_ == Drawing::kitty) {
            const std::string remove = kitty_delete_image(image_id);
            leave += passthrough_ ? tmux_passthrough(remove) : remove;
        }
        if (kitty_keyboard_) leave += "\x1B[<u";
        leave += "\x1B[0m\x1B[2J\x1B[?7h\x1B[?25h\x1B[?1049l";
        leave_length = std::min(leave.size(), sizeof leave_bytes);
        std::memcpy(leave_bytes, leave.data(), leave_length);
    }

    // Where the screen goes at the terminal's present size.
    void lay_out()
    {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
            size.ws_col = 80;
            size.ws_row = 24;
        }
        columns_ = size.ws_col;
        rows_ = size.ws_row;
        if (!cell_size_from_answers_) {
            cell_width_ = size.ws_xpixel ? size.ws_xpixel / columns_ : assumed_cell_width;
            cell_height_ = size.ws_ypixel ? size.ws_ypixel / rows_ : assumed_cell_height;
        }
        cell_width_ = std::max(cell_width_, 1);
        cell_height_ = std::max(cell_height_, 1);
        switch (drawing_) {
        case Drawing::cells: cells_.emplace(columns_, rows_, cell_colours_of_environment()); break;
        case Drawing::kitty: lay_out_kitty(); break;
        case Drawing::sixel: lay_out_sixel(); break;
        }
    }

    void lay_out_kitty()
    {
        const int width = columns_ * cell_width_, height = rows_ * cell_height_;
        placement_ = {};
        if (width >= Screen::width && height >= Screen::height) {
            fit_ = fit_into(width, height);
            const int left = (width - fit_.width()) / 2, top = (height - fit_.height()) / 2;
            placement_ = {left / cell_width_, top / cell_height_, left % cell_width_, top % cell_height_, 0, 0};
            return;
        }
        // Too small for every pixel: the terminal scales the image into a box of cells.
        fit_ = {};
        const double scale = std::min(double(width) / Screen::width, double(height) / Screen::height);
        placement_.box_columns = std::max(1, int(Screen::width * scale / cell_width_));
        placement_.box_rows = std::max(1, int(Screen::height * scale / cell_height_));
        placement_.column = (columns_ - placement_.box_columns) / 2;
        placement_.row = (rows_ - placement_.box_rows) / 2;
    }

    void lay_out_sixel()
    {
        // The last row stays free: an image that reaches it would scroll the terminal.
        const int width = columns_ * cell_width_, height = std::max(rows_ - 1, 1) * cell_height_;
        fit_ = fit_into(width, height);
        sixel_column_ = std::max(0, (width - fit_.width()) / 2 / cell_width_);
        sixel_row_ = std::max(0, (height - fit_.height()) / 2 / cell_height_);
    }

    void draw_all()
    {
        drawn_ = true;
        switch (drawing_) {
        case Drawing::cells: send(cells_->redraw(shown_)); break;
        case Drawing::kitty:
            send(std::string("\x1B[0m\x1B[2J"));
            send_graphics(kitty_delete_image(image_id));
            send_graphics(kitty_first_image(shown_, fit_, placement_, image_id));
            break;
        case Drawing::sixel:
            send(std::string("\x1B[0m\x1B[2J"));
            // The cursor is placed with the image: through tmux, in the terminal outside.
            send_graphics(cursor_to(sixel_row_, sixel_column_) + sixel_image(shown_, fit_, {0, 0, fit_.width(), fit_.height()}));
            break;
        }
    }

    void draw(const IntRect& area)
    {
        switch (drawing_) {
        case Drawing::cells: send(cells_->update(shown_, area)); break;
        case Drawing::kitty: send_graphics(kitty_frame_edit(shown_, fit_, area, image_id)); break;
        case Drawing::sixel: {
            // Whole cells, placed at their cell: some terminals replace whole cells.
            const IntRect a = fit_.output_area(area);
            const int left = a.left / cell_width_ * cell_width_;
            const int top = a.top / cell_height_ * cell_height_;
            const int right = std::min((a.right + cell_width_ - 1) / cell_width_ * cell_width_, fit_.width());
            const int bottom = std::min((a.bottom + cell_height_ - 1) / cell_height_ * cell_height_, fit_.height());
            send_graphics(cursor_to(sixel_row_ + top / cell_height_, sixel_column_ + left / cell_width_) +
                          sixel_image(shown_, fit_, {left, top, right, bottom}));
            break;
        }
        }
    }

    void ask(TerminalDrawing wanted);

    Drawing drawing_ = Drawing::cells;
    bool passthrough_ = false;
    bool kitty_keyboard_ = false;
    bool cell_size_from_answers_ = false;
    int cell_width_ = assumed_cell_width, cell_height_ = assumed_cell_height;
    int columns_ = 80, rows_ = 24;
    std::optional<CellCanvas> cells_;
    PixelFit fit_;
    KittyPlacement placement_;
    int sixel_column_ = 0, sixel_row_ = 0;
    bool drawn_ = false;
    bool input_ended_ = false;
    int next_snapshot_ = 1;
    std::vector<std::uint8_t> pending_;
    Screen shown_;  // what the terminal shows, for redraws and snapshots
    std::unique_ptr<SignalHandlers> handlers_;
};

// Asks the terminal (raw mode is on) and chooses how to draw.
void TerminalDevice::ask(TerminalDrawing wanted)
{
    const char* tmux = std::getenv("TMUX");
    const bool in_tmux = tmux && *tmux;
    const bool ask_graphics = wanted == TerminalDrawing::ask || wanted == TerminalDrawing::kitty ||
                              wanted == TerminalDrawing::sixel;
    std::string questions;
    if (in_tmux && ask_graphics) {
        // tmux answers for itself; the terminal it runs in answers only what passes through.
        const std::string q = terminal_questions(wanted == TerminalDrawing::ask);
        questions = "\x1B[?u" + tmux_passthrough(q);
    } else {
        questions = terminal_questions(wanted == TerminalDrawing::ask);
    }
    write_fully(STDOUT_FILENO, questions.data(), questions.size());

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
    kitty_keyboard_ = said.kitty_keyboard;
    if (said.cell_width > 0 && said.cell_height > 0) {
        cell_width_ = said.cell_width;
        cell_height_ = said.cell_height;
        cell_size_from_answers_ = true;
    } else if (said.area_width > 0 && said.area_height > 0) {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row) {
            cell_width_ = said.area_width / size.ws_col;
            cell_height_ = said.area_height / size.ws_row;
            cell_size_from_answers_ = cell_width_ > 0 && cell_height_ > 0;
        }
    }
    switch (wanted) {
    case TerminalDrawing::kitty: drawing_ = Drawing::kitty; break;
    case TerminalDrawing::sixel: drawing_ = Drawing::sixel; break;
    case TerminalDrawing::cells: drawing_ = Drawing::cells; break;
    case TerminalDrawing::ask:
        drawing_ = said.kitty_graphics ? Drawing::kitty : said.sixel ? Drawing::sixel : Drawing::cells;
        break;
    }
    // Inside tmux, pixels only where the terminal outside answered through it.
    passthrough_ = in_tmux && drawing_ != Drawing::cells && said.attributes_seen;
    if (in_tmux && drawing_ != Drawing::cells && !passthrough_ && wanted == TerminalDrawing::ask) drawing_ = Drawing::cells;
}

std::unique_ptr<TerminalDevice> TerminalDevice::open(TerminalDrawing wanted)
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        if (wanted != TerminalDrawing::ask || std::getenv("KORVESTAN_VIDEO"))
            std::fputs("korvestan: the terminal device needs a terminal on standard input and output\n", stderr);
        return nullptr;
    }
    if (taken_over) return nullptr;  // one terminal, one device
    if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return nullptr;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    raw_settings = key_mode_of(saved_settings);

    std::unique_ptr<TerminalDevice> device{new TerminalDevice};
    device->handlers_ = std::make_unique<SignalHandlers>();
    // Raw for the answers too, which would otherwise be echoed and held until Enter.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) != 0) return nullptr;
    leave_length = 0;  // while asking there is nothing on the screen to take back
    taken_over = 1;    // from here on every end gives the settings back
    device->ask(wanted);
    device->prepare_leave_bytes();
    device->enter_screen();
    device->lay_out();
    return device;
}

}  // namespace

std::unique_ptr<DisplayDevice> open_terminal_device(TerminalDrawing drawing) { return TerminalDevice::open(drawing); }

}  // namespace korvestan
