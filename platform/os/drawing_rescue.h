#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvestan {

// A drawing changed underfoot while it is open: another program deleted it, put
// another file in its place, or cut it short. Renamed, it is still the drawing.
enum class Underfoot { as_left, gone, cut_short };

// What became of the drawing open as `fd`, which this program has made `length`
// bytes long: shorter now is cut_short, no name left on the disk is gone.
Underfoot what_became_of(int fd, std::uint64_t length);

struct KeptAnew {
    int fd = -1;        // the new drawing, open, locked, positioned to add to
    std::string path;   // where it is
    std::string error;  // else: why it could not be made
};

// Makes the drawing again as a new file holding the first `copied` bytes of `source`
// (-1: none), then `then`: at `path` when nothing is there, else beside it, as
// NAME-2.korvestan or the next free number, never over a file that exists.
KeptAnew keep_drawing_anew(const std::string& path, int source, std::uint64_t copied, std::span<const std::uint8_t> then);

}  // namespace korvestan
