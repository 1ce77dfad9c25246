#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvestan {

// The data files keep their numbers least significant byte first, whatever order the
// machine reading them uses. Reads do no bounds checks: the callers have checked the size.

inline std::uint16_t read_u16le(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline void append_u16le(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace korvestan
