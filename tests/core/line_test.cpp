#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "core/line.h"
#include "line_oracle.h"

using namespace korvestan;

namespace {

using PixelSet = std::set<std::pair<int, int>>;

PixelSet drawn_pixels(const Screen& screen)
{
    PixelSet pixels;
    for (int y = 0; y < Screen::height; ++y)
        for (int x = 0; x < Screen::width; ++x)
            if (screen.pixel(x, y) != 0) pixels.insert({x, y});
    return pixels;
}

PixelSet visible_points_of(IntPoint from, IntPoint to)
{
    PixelSet pixels;
    for_each_line_point(from, to, [&](int x, int y) {
        if (Screen::on_screen(x, y)) pixels.insert({x, y});
    });
    return pixels;
}

// The clipped line must be exactly the visible part of the unclipped one.
void expect_clipping_moves_no_pixel(IntPoint from, IntPoint to)
{
    Screen screen;
    screen.take_changed_area();
    draw_line(screen, from, to, 15);
    const PixelSet expected = visible_points_of(from, to);
    ASSERT_EQ(drawn_pixels(screen), expected)
        << "line (" << from.x << ", " << from.y << ") to (" << to.x << ", " << to.y << ")";
    // The changed area covers every pixel drawn and nothing when none was.
    const IntRect changed = screen.changed_area();
    EXPECT_EQ(changed.is_empty(), expected.empty());
    for (const auto& [x, y] : expected) ASSERT_TRUE(changed.contains({x, y}));
}

}  // namespace

TEST(Line, RandomSixteenBitLinesSetExactlyTheirVisiblePixels)
{
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    std::uniform_int_distribution<int> near_screen(-700, 1300);
    for (int i = 0; i < 300; ++i) {
        // Some lines anywhere in the 16-bit plane, most near the screen so they cross it.
        auto pick = [&] { return i % 3 == 0 ? any16(random) : near_screen(random); };
        expect_clipping_moves_no_pixel({pick(), pick()}, {pick(), pick()});
    }
}

TEST(Line, EdgeCases)
{
    const struct {
        IntPoint from, to;
    } cases[] = {
        {{5, 5}, {5, 5}},              // a single point
        {{-1, -1}, {-1, -1}},          // a single point off the screen
        {{0, 0}, {639, 479}},          // corner to corner
        {{639, 0}, {0, 479}},          // the other diagonal
        {{-32768, 100}, {32767, 100}}, // the widest horizontal line
        {{300, -32768}, {300, 32767}}, // the tallest vertical line
        {{-32768, -32768}, {32767, 32767}},
        {{32767, -32768}, {-32768, 32767}},
        {{-5, 240}, {0, 240}},         // ends exactly on the edge
        {{639, 479}, {645, 485}},      // starts on the last pixel
        {{-10, -3}, {700, 481}},       // crosses in a corner region
        {{-1, 0}, {640, 1}},           // a shallow line wider than the screen
        {{0, -1}, {1, 480}},           // a steep line taller than the screen
        {{640, 0}, {700, 479}},        // right of the screen all the way
        {{10, 10}, {13, 11}},          // a half step: rounding decides
    };
    for (const auto& c : cases) expect_clipping_moves_no_pixel(c.from, c.to);
}

TEST(Line, PixelRuleRoundsHalfStepsUpAndIncludesBothEnds)
{
    std::vector<std::pair<int, int>> points;
    for_each_line_point({0, 0}, {4, 2}, [&](int x, int y) { points.push_back({x, y}); });
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    EXPECT_EQ(points, expected);
}
