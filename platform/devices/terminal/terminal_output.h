#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace korvestan {

// The way bytes reach the terminal, which never blocks the program: a terminal that
// stops reading (a paused reader, a stalled link) must not keep keys, Esc or a signal
// from being acted on. Output goes through a non-blocking descriptor of its own; what
// the terminal does not take at once waits here, in the pieces it was sent in, and
// goes out as the terminal reads (the device watches fd() for POLLOUT).
class TerminalOutput {
public:
    // Output to the terminal on `terminal` (standard output).
    explicit TerminalOutput(int terminal);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // The non-blocking descriptor; async-signal-safe to write to.
    int fd() const { return fd_; }

    // Queues a whole piece (a frame, a question) and sends what the terminal takes now.
    void send(std::string_view bytes);
    // Sends what the terminal takes now of what waits.
    void flush();
    bool waiting() const { return !pieces_.empty(); }

    // Where the terminal is far behind (more than behind_bytes wait after the piece it
    // is taking), the frames it has not begun to take are dropped (a piece already
    // begun is finished, so no sequence is ever cut), and true says so: a whole frame
    // must then replace them once the queue is empty. So memory stays bounded however
    // long the terminal does not read.
    bool drop_frames_if_behind();

    // Drops everything that waits, here and in the terminal's own queue (tcflush); true
    // where that may have cut a sequence short (a piece begun, or bytes the terminal had
    // not read yet), so that the terminal may be left inside one.
    bool discard();

    // Beyond this many bytes waiting after the piece begun, the terminal is far behind.
    static constexpr std::size_t behind_bytes = 512 * 1024;

private:
    void restore_flags();

    int fd_ = -1;
    int shared_flags_ = -1;  // the flags to put back where the descriptor is shared
    std::deque<std::string> pieces_;
    std::size_t first_sent_ = 0;  // bytes of the first piece already taken
    std::size_t waiting_bytes_ = 0;
};

}  // namespace korvestan
