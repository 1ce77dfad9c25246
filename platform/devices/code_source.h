#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvestan {

// The codes that a device drawing into a file replays, as the program is to take them,
// handed out a few at a time: read from the drawing as they are given, so that memory
// does not grow with the drawing, however long.
class CodeSource {
public:
    virtual ~CodeSource() = default;

    // How many codes there are in all, known before the first is given.
    virtual std::uint64_t count() const = 0;
    // The next codes, filling `into`: fewer only once all are given, or when the rest
    // cannot be read (error then says why).
    virtual std::size_t next(std::span<std::uint8_t> into) = 0;
    // Empty while every code could be read; else a line for the user.
    virtual const std::string& error() const = 0;
};

}  // namespace korvestan
