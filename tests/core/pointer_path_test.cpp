#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/pointer_path.h"

using namespace korvestan;

namespace {

char letter_of(Arrow arrow)
{
    switch (arrow) {
    case Arrow::up: return 'U';
    case Arrow::down: return 'D';
    case Arrow::left: return 'L';
    case Arrow::right: return 'R';
    }
    return '?';
}

// The arrows that take `pen` to `target`, one asked for at a time, as the library asks.
std::string steps_from(IntPoint start, IntPoint target, IntPoint pen)
{
    std::string letters;
    while (const auto arrow = arrow_toward(start, target, pen)) {
        letters += letter_of(*arrow);
        pen = moved_by(pen, *arrow);
        if (letters.size() > 100) break;
    }
    return letters;
}

double distance_from_line(IntPoint start, IntPoint target, IntPoint point)
{
    const double dx = target.x - start.x, dy = target.y - start.y;
    return std::abs((point.x - start.x) * dy - (point.y - start.y) * dx) / std::hypot(dx, dy);
}

}  // namespace

TEST(PointerPath, StepsAlongThe4ConnectedPathNearestTheLine)
{
    const struct {
        const char* name;
        IntPoint start, target;
        const char* arrows;
    } cases[] = {
        {"a straight run across", {10, 10}, {15, 10}, "RRRRR"},
        {"a straight run up", {10, 10}, {10, 7}, "UUU"},
        {"a diagonal: a staircase, across first", {0, 0}, {3, 3}, "RDRDRD"},
        {"the diagonal back", {3, 3}, {0, 0}, "LULULU"},
        {"a shallow slope", {0, 0}, {4, 2}, "RDRRDR"},
        {"a steep slope: a tie goes the longer way", {0, 0}, {1, -3}, "UURU"},
        {"a press without a move: no step", {5, 5}, {5, 5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steps_from(c.start, c.target, c.start), c.arrows);
        std::string whole;
        for (const Arrow arrow : arrows_between(c.start, c.target)) whole += letter_of(arrow);
        EXPECT_EQ(whole, c.arrows);
    }
}

TEST(PointerPath, APenOffTheLineComesBackToItAndStillArrives)
{
    // The pen two below a line along y = 0: up onto it first, then along.
    EXPECT_EQ(steps_from({0, 0}, {4, 0}, {1, 2}), "UURRR");
    // A pen far off the screen, as 16-bit steps leave it, arrives in as many steps as it is away.
    const std::vector<Arrow> arrows = arrows_between({-32768, 239}, {0, 240});
    EXPECT_EQ(arrows.size(), 32769u);
    IntPoint pen{-32768, 239};
    for (const Arrow arrow : arrows) pen = moved_by(pen, arrow);
    EXPECT_EQ(pen, (IntPoint{0, 240}));
}

// A circle drawn as a stroke of many short moves: each move's path stays within half a
// pixel's diagonal of its line, is as short as it can be, and ends where the pointer was.
TEST(PointerPath, AnArcOfManyMovesStaysOnEachMovesLine)
{
    IntPoint pen{420, 240};
    for (int degrees = 7; degrees <= 360; degrees += 7) {
        const double angle = degrees * std::numbers::pi / 180;
        const IntPoint target{320 + static_cast<int>(std::lround(100 * std::cos(angle))),
                              240 - static_cast<int>(std::lround(100 * std::sin(angle)))};
        SCOPED_TRACE(degrees);
        const std::vector<Arrow> arrows = arrows_between(pen, target);
        EXPECT_EQ(arrows.size(), static_cast<std::size_t>(std::abs(target.x - pen.x) + std::abs(target.y - pen.y)));
        IntPoint at = pen;
        for (const Arrow arrow : arrows) {
            at = moved_by(at, arrow);
            ASSERT_LE(distance_from_line(pen, target, at), std::numbers::sqrt2 / 2 + 1e-9)
                << at.x << "," << at.y << " on the way from " << pen.x << "," << pen.y;
        }
        EXPECT_EQ(at, target);
        pen = target;
    }
}

TEST(PointerPath, APointerBeyondAnEdgeIsAtThatEdge)
{
    const struct {
        IntPoint point, pixel;
    } cases[] = {
        {{100, 200}, {100, 200}}, {{-5, 100}, {0, 100}},   {{700, 500}, {639, 479}},
        {{10, -1}, {10, 0}},      {{639, 479}, {639, 479}}, {{-40000, 40000}, {0, 479}},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_screen_pixel(c.point), c.pixel) << c.point.x << "," << c.point.y;
}
