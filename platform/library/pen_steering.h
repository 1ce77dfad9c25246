#pragma once

#include <cstdint>
#include <optional>

#include "core/geometry.h"

namespace korvestan {

// Where the pointer is held, turned into arrow keys for the program, one code at a
// time, from the pen toward that pixel (core/pointer_path.h), as if they were typed.
//
// The pen is not asked of the program: every key it takes ends with a line to the pen,
// so once it has taken one, the drawing position is the pen. Before its first key the
// drawing position is wherever its start screen left it, and the pen is not known. Every
// arrow is two codes, 0 and then its scan code, and the 0 on its own moves nothing yet
// ends with that same line: so the first step's 0 is given first, and its scan code is
// chosen once the 0 has been taken, from the pen that the 0 has shown. A pointer that
// turns out to be at the pen already gets a second 0 instead, a key that moves nothing,
// so that the codes still come in pairs. Either way every code given is one the user
// could have typed, and what the first of them draws (the program's first key always
// draws a line from where the start screen left off to the pen) is what a typed first
// key would.
class PenSteering {
public:
    // The pointer is held at `pixel`, a screen pixel: the steps go there from wherever
    // the pen is then, instead of to any pixel not yet reached.
    void aim(IntPoint pixel);
    // The program took a key: from the next call on, the drawing position is the pen.
    void note_key_taken() { pen_known_ = true; }
    // The next code on the way, given the drawing position; nothing once the pen is there.
    std::optional<std::uint8_t> next_code(IntPoint drawing_position);

private:
    std::optional<IntPoint> target_;
    std::optional<IntPoint> start_;  // the pen when the pointer was last reported
    bool pen_known_ = false;
    bool half_given_ = false;  // a step's 0 is given and its scan code is not
};

}  // namespace korvestan
