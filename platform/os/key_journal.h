#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/idle_sync.h"

namespace korvestan {

// Keeps every key code that getch hands the program in a file, one byte a code, in
// one of two ways:
//  - the journal of KORVESTAN_RECORD=FILE: the file is opened at the first key, created
//    exclusively or appended to, never truncated; a FIFO or device is written as it is.
//    Fed back to the offscreen device as its standard input, it draws the same picture.
//  - a drawing file (keep_in): an open, locked file that the keys are added to, flushed
//    to the disk about a second after each write.
// Codes are kept until the next wait for keys and written out then, so that whatever
// ends the program (even SIGKILL) the file holds every key that the screen shows. What
// cannot be written yet (a full disk, a FIFO whose reader is behind) waits in memory,
// up to a bound, and goes out once it can; past the bound, or after any other failure,
// the keys are no longer kept. The drawing never waits for the file.
class KeyJournal {
public:
    // The journal of KORVESTAN_RECORD; a drawing's starts with keep_in().
    enum class Kind { recorded, drawing };
    explicit KeyJournal(Kind kind = Kind::recorded) : state_(kind == Kind::drawing ? State::off : State::unopened) {}
    KeyJournal(const KeyJournal&) = delete;
    KeyJournal& operator=(const KeyJournal&) = delete;
    ~KeyJournal() { close(); }

    // Keys go to `fd` (open to add to, and now this journal's to close), named `path`
    // in what the user is told, instead of to KORVESTAN_RECORD's file.
    void keep_in(int fd, std::string path);
    void record(std::uint8_t code);
    // Hands what was recorded to the file. Gives what the user is to be told: that the
    // keys wait for room, that they are kept again, or that they are no longer kept;
    // each once. Empty otherwise.
    std::string write_out();
    // Writes out, flushes to disk and closes; a later record opens KORVESTAN_RECORD's
    // file again. Gives what the user is to be told, as write_out does.
    std::string close();

    // Where the keys go: a drawing deleted, replaced or cut short underfoot is made
    // again before the next write, at its name or beside it (drawing_rescue.h).
    const std::string& path() const { return path_; }
    // The file the keys go to, open while this journal is; -1 when none.
    int descriptor() const { return fd_; }

    // Takes back the last `codes` codes recorded (undo): from what waits in memory, and
    // then from the file, with ftruncate, never below what the file held when this
    // journal opened it. A journal that cannot be shortened (a FIFO, a file someone
    // else wrote to meanwhile) stops recording, so that it never replays to another
    // picture than the one on the screen. Gives what the user is to be told.
    std::string take_back(std::size_t codes);
    // A drawing: the file becomes `length` bytes long, where that is shorter.
    std::string shorten_to(std::uint64_t length);

    // Bounds on what waits in memory, in codes.
    static constexpr std::size_t journal_limit = 4 << 20;
    static constexpr std::size_t drawing_limit = 64 << 20;

private:
    bool open();
    void note_opened_length();
    std::string cut_to(std::uint64_t length);
    std::string give_up(const std::string& why);
    std::string keep_up_with_the_file();
    const char* what_is_no_longer_kept() const { return drawing_ ? "new keys are not kept" : "keys are no longer recorded"; }

    enum class State { unopened, open, off };
    State state_;
    bool drawing_ = false;
    bool told_waiting_ = false;
    int fd_ = -1;
    std::string path_;
    std::vector<std::uint8_t> pending_;
    // A drawing: how long this program has made its file, and the codes written to it
    // since it was opened, which are all that is left of it should it be cut short.
    // Whatever of ours shortens the file must shorten both to match: the next write
    // would otherwise take it for a file cut short by another program.
    std::uint64_t on_disk_ = 0;
    std::vector<std::uint8_t> session_;
    bool told_change_ = false;
    // The file's length when it was opened, and what it has been given since: written
    // out, or waiting in pending_.
    std::uint64_t opened_length_ = 0;
    std::uint64_t length_ = 0;
    IdleSync sync_;
};

}  // namespace korvestan
