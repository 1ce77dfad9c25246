/*
 * Checks the pacing of a time-lapse against a table of code counts, from none to a million. The
 * same rules are tested on each plan, and the exact total pins the rounding.
 */
#include "devices/page/time_lapse_pace.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace korvestan {
namespace {

TEST(TimeLapsePaceTest, EveryCodeInEvenFramesOfAbout5To15SecondsInAllWithTheEndHeld)
{
    struct Case {
        std::size_t codes;
        int total;  // centiseconds, the hold included
    };
    const Case cases[] = {
        {0, 500},    {1, 500},     {3, 500},      {50, 505},
        {4557, 955}, {9999, 1499}, {100000, 1500}, {1000000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        const TimeLapsePace pace = plan_time_lapse(c.codes);
        EXPECT_GE(pace.final_hold, 200);
        EXPECT_LE(pace.final_hold, 200 + static_cast<int>(pace.frames)) << "what the even frames leave over";
        EXPECT_GE(pace.frame_delay, 4) << "browsers slow shorter frames down";
        EXPECT_EQ(static_cast<int>(pace.frames + 1) * pace.frame_delay + pace.final_hold, c.total);
        // With no codes the last check could not hold, as nothing unsigned is below zero.
        if (c.codes == 0) {
            EXPECT_EQ(pace.frames, 0u);
            continue;
        }
        // Every code in some frame, and no frame without a code.
        EXPECT_GE(pace.frames * pace.codes_per_frame, c.codes);
        // One frame fewer would not hold all the codes, so the last frame has at least one.
        EXPECT_LT((pace.frames - 1) * pace.codes_per_frame, c.codes);
    }
}

}  // namespace
}  // namespace korvestan
