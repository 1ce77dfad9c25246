#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvestan {

// The codes that made the picture on the screen, in the order the program took them:
// what a restart gives the program again, what undo takes a key from. The codes of a
// drawing file's earlier sessions stay in the file and are read from it as they are
// given, so memory does not grow with the drawing; the codes taken since it opened are
// kept in memory too, one byte a code.
//
// The codes are read as the file holds them: each session ends with an Esc (27), which
// is never given again, and a 0 opens a two-code key that takes the next code, so that
// undo takes back a key with no character whole.
class PictureKeys {
public:
    // Earlier sessions: the bytes [start, end) of `fd`, which stays open while this
    // lasts. `fd`'s file is `file_length` long; a half key left at its end is not given,
    // and file_length() leaves it out.
    void begin_with_file(int fd, std::uint64_t start, std::uint64_t file_length);

    // The drawing was made again in another file, `fd`, `length` bytes long: the whole
    // of it, or (cut short by another program) its first `header` bytes and the codes
    // taken since it opened, which are then all the picture's codes. False where it
    // holds neither.
    bool follow_file(int fd, std::uint64_t header, std::uint64_t length);

    // A code the program took.
    void add(std::uint8_t code) { taken_.push_back(code); }

    // Giving every code again from the first, before the first frame.
    void start_replay();
    // True while some code is left to give (the sessions' Esc's are passed over).
    bool replaying();
    std::uint8_t next_replayed() { return buffer_[buffered_at_++]; }
    // How far the replay is, for a progress line: codes given and codes in all.
    std::uint64_t replayed() const { return replay_at_; }
    std::uint64_t total() const { return (end_ - start_) + taken_.size(); }
    // The file could not be read to its end: the picture stops where reading did.
    bool read_failed() const { return read_failed_; }

    struct Key {
        std::array<std::uint8_t, 2> codes{};
        std::uint8_t count = 0;
    };
    // Takes back the last key and the Esc's after it; nothing at the start.
    std::optional<Key> take_back();
    // Whether take_back() would take a key: some code other than the sessions' Esc's.
    bool has_key();

    // How long the drawing file is when it holds exactly the codes that remain.
    std::uint64_t file_length() const { return taken_at_ + taken_.size(); }

private:
    std::uint64_t size() const { return (end_ - start_) + taken_.size(); }
    std::uint8_t code_at(std::uint64_t place);  // place counts from the first code
    bool opens_pair(std::uint64_t place);
    void cut(std::uint64_t place);
    bool refill();

    int fd_ = -1;
    std::uint64_t start_ = 0, end_ = 0;  // the earlier sessions' codes in the file
    std::uint64_t taken_at_ = 0;         // where the file holds taken_'s codes
    std::vector<std::uint8_t> taken_;
    bool read_failed_ = false;

    // The replay: the next place to read, where it ends (codes taken during it are
    // not given again), and a buffer of codes to give.
    std::uint64_t replay_at_ = 0;
    std::uint64_t replay_end_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_at_ = 0;

    // One block of the file, for reading backward.
    std::vector<std::uint8_t> block_;
    std::uint64_t block_at_ = 0;
};

}  // namespace korvestan
