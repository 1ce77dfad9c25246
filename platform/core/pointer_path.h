#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.h"

namespace korvestan {

// The arrow keys by their scan codes, the second of each arrow's two codes (the first is 0).
enum class Arrow : std::uint8_t { up = 72, left = 75, right = 77, down = 80 };

// `point` one pixel on in the arrow's direction.
IntPoint moved_by(IntPoint point, Arrow arrow);

// The arrow that takes `pen` one pixel on toward `target` along the 4-connected path
// nearest the straight line from `start` to `target`: of the two steps that bring it
// nearer, the one that ends closer to the line; of two as close, the one along the
// longer way still to go, across where both are as long. Nothing once
// the pen is there. A pen that is not on that line is brought back to it as it goes;
// every step is one pixel nearer, so the target is reached in |dx| + |dy| steps.
std::optional<Arrow> arrow_toward(IntPoint start, IntPoint target, IntPoint pen);

// Every arrow of that path from `start` to `target`, in order.
std::vector<Arrow> arrows_between(IntPoint start, IntPoint target);

// The screen's pixel nearest `point`: a pointer beyond an edge is at that edge.
IntPoint nearest_screen_pixel(IntPoint point);

}  // namespace korvestan
