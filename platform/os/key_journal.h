#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvestan {

// The key journal: with KORVESTAN_RECORD=FILE, every key code that getch hands the
// program in graphics mode is added to FILE, one byte a code. Fed back to the
// offscreen device as its standard input, the journal draws the same picture again.
// Codes are kept until the next wait for keys and written out then, so that whatever
// ends the program (even SIGKILL) the file holds every key that the screen shows.
// The file is created exclusively or appended to, never truncated; a FIFO or device
// is written as it is. Failures are told once on standard error; the drawing goes on.
class KeyJournal {
public:
    KeyJournal() = default;
    KeyJournal(const KeyJournal&) = delete;
    KeyJournal& operator=(const KeyJournal&) = delete;
    ~KeyJournal() { close(); }

    void record(std::uint8_t code);
    // Hands what was recorded to the file.
    void write_out();
    // Writes out, flushes to disk and closes; a later record opens the file again.
    void close();

private:
    bool open();
    void give_up(const std::string& why);

    enum class State { unopened, open, off };
    State state_ = State::unopened;
    int fd_ = -1;
    std::string path_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace korvestan
