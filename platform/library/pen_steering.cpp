/*
 * Each arrow takes two calls: the first gives the 0, the second picks the scan code from the
 * drawing position passed in then.
 */
#include "library/pen_steering.h"

#include "core/pointer_path.h"

namespace korvestan {

void PenSteering::aim(IntPoint pixel)
{
    target_ = nearest_screen_pixel(pixel);
    // half_given_ stays set, so a 0 already given is completed toward the new pixel.
    start_.reset();
}

std::optional<std::uint8_t> PenSteering::next_code(IntPoint drawing_position)
{
    if (half_given_) {
        // The 0 has been taken: the drawing position is the pen, whatever came before.
        half_given_ = false;
        if (!start_) start_ = drawing_position;
        const std::optional<Arrow> arrow = target_ ? arrow_toward(*start_, *target_, drawing_position) : std::nullopt;
        if (!arrow) {
            target_.reset();
            return 0;
        }
        return static_cast<std::uint8_t>(*arrow);
    }
    if (!target_) return std::nullopt;
    if (pen_known_) {
        if (!start_) start_ = drawing_position;
        // Tested before giving a 0, because once that is out a second code must follow.
        if (!arrow_toward(*start_, *target_, drawing_position)) {
            target_.reset();
            return std::nullopt;
        }
    }
    half_given_ = true;
    return 0;
}

}  // namespace korvestan
