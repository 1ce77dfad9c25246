#include "text_terminal.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace korvestan {

namespace {

// The terminal's settings while a key is being read in raw mode, so that a signal
// that ends the process can put them back first.
struct termios saved_settings;
volatile std::sig_atomic_t raw_mode_on = 0;

void restore_and_die(int signal_number)
{
    if (raw_mode_on) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

constexpr int fatal_signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
constexpr int signal_count = sizeof fatal_signals / sizeof fatal_signals[0];

// Raw mode for one read, undone on every path out.
class RawMode {
public:
    RawMode()
    {
        if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
        struct termios raw = saved_settings;
        // No echo, no line editing, and Ctrl+C arrives as a key rather than a signal.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        for (int i = 0; i < signal_count; ++i) previous_[i] = std::signal(fatal_signals[i], restore_and_die);
        handlers_set_ = true;
        raw_mode_on = 1;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawMode()
    {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
        raw_mode_on = 0;
        if (!handlers_set_) return;
        for (int i = 0; i < signal_count; ++i) std::signal(fatal_signals[i], previous_[i]);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    bool active_ = false;
    bool handlers_set_ = false;
    void (*previous_[signal_count])(int) = {};
};

std::optional<unsigned char> read_one_byte()
{
    unsigned char byte;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

}  // namespace

void write_to_standard_output(std::string_view text)
{
    // A reader that has gone away makes the write fail, not the program end.
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_signal_ignored;
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<unsigned char> read_key_from_terminal()
{
    if (!::isatty(STDIN_FILENO)) return read_one_byte();
    RawMode raw;
    return read_one_byte();
}

}  // namespace korvestan
