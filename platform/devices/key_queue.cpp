/*
 * A ring buffer: codes enter at head_ + count_ and leave at head_, wrapping at capacity, so with
 * head_ 4095 and one code queued the next goes into slot 0.
 */
#include "devices/key_queue.h"

namespace korvestan {

bool KeyQueue::push(std::uint8_t code)
{
    if (full()) return false;
    codes_[(head_ + count_) % capacity] = code;
    ++count_;
    return true;
}

bool KeyQueue::push_extended(std::uint8_t scan_code)
{
    if (free_space() < 2) return false;
    push(0);
    push(scan_code);
    return true;
}

std::uint8_t KeyQueue::pop()
{
    std::uint8_t code = codes_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    return code;
}

}  // namespace korvestan
