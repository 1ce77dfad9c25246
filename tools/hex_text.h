#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvestan {

// A number as the font tools print it in messages and generated comments: 0x then
// upper-case hex digits, no padding.
inline std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace korvestan
