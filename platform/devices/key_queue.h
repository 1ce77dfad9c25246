#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvestan {

// Key codes waiting for getch, oldest first. Fixed size: a device fills it only
// while it is waited on, so it never holds more than one burst of keys.
class KeyQueue {
public:
    static constexpr std::size_t capacity = 4096;

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == capacity; }
    std::size_t size() const { return count_; }
    std::size_t free_space() const { return capacity - count_; }

    // False when the queue is full; the code is then dropped.
    bool push(std::uint8_t code);
    // A key without a character: 0, then its scan code. Both or neither.
    bool push_extended(std::uint8_t scan_code);
    // Callers check empty() first.
    std::uint8_t pop();
    void clear() { head_ = count_ = 0; }

private:
    std::array<std::uint8_t, capacity> codes_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace korvestan
