#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace korvestan {

// The time left before `deadline` as a poll timeout: whole milliseconds rounded up, so
// that a wait never ends before the deadline, and 0 once it has passed.
inline int poll_timeout_until(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, INT_MAX));
}

// The shorter of a poll timeout (`timeout`, negative for none) and the time left before
// `deadline`.
inline int poll_timeout_until(std::chrono::steady_clock::time_point deadline, int timeout)
{
    const int left = poll_timeout_until(deadline);
    return timeout < 0 ? left : std::min(timeout, left);
}

}  // namespace korvestan
