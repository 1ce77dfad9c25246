/*
 * Checks the size chosen for a thumbnail and the colours that area_average gives it. The expected
 * colours come from slow_average, which works in floating point straight from the definition, one
 * output pixel at a time. A random screen tests the general case, and a single white line tests
 * that thin detail is dimmed and not dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/thumbnail_scale.h"

using namespace korvestan;

namespace {

TEST(ThumbnailSize, KeepsTheShapeAndNeverGrows)
{
    // The height is three quarters of the width, rounded: 129 gives 96.75 and so 97, and 1 gives
    // 0.75 and so 1. Past 640 the size stays that of the screen.
    const struct {
        int longest;
        PictureSize size;
    } cases[] = {
        {128, {128, 96}}, {256, {256, 192}}, {100, {100, 75}}, {129, {129, 97}},
        {640, {640, 480}}, {1000, {640, 480}}, {1'000'000, {640, 480}}, {1, {1, 1}}, {2, {2, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(thumbnail_size(c.longest), c.size) << c.longest;
}

// The mean over the real-valued area under each pixel, worked out the slow way.
Rgb slow_average(const Screen& screen, PictureSize size, int x, int y)
{
    const double sx = double(Screen::width) / size.width, sy = double(Screen::height) / size.height;
    double sum[3] = {};
    // At a height of 75, sy is 6.4, so output row 1 covers 6.4 to 12.8: row 6 counts 0.6, rows 7
    // to 11 count 1 each and row 12 counts 0.8.
    for (int py = int(std::floor(y * sy)); py < Screen::height && py < (y + 1) * sy; ++py) {
        const double h = std::min<double>(py + 1, (y + 1) * sy) - std::max<double>(py, y * sy);
        for (int px = int(std::floor(x * sx)); px < Screen::width && px < (x + 1) * sx; ++px) {
            const double w = std::min<double>(px + 1, (x + 1) * sx) - std::max<double>(px, x * sx);
            const Rgb c = screen.palette[screen.pixel(px, py)];
            sum[0] += w * h * c.r;
            sum[1] += w * h * c.g;
            sum[2] += w * h * c.b;
        }
    }
    const double area = sx * sy;
    return {std::uint8_t(std::lround(sum[0] / area)), std::uint8_t(std::lround(sum[1] / area)),
            std::uint8_t(std::lround(sum[2] / area))};
}

TEST(AreaAverage, EachPixelIsTheMeanColourUnderIt)
{
    Screen screen;
    // The fixed seed gives the same screen on each run, so a failure can be repeated.
    std::mt19937 random(21);
    for (int y = 0; y < Screen::height; ++y)
        for (int x = 0; x < Screen::width; ++x) screen.set_pixel_unmarked(x, y, std::uint8_t(random() % 16));
    // Sizes that divide the screen evenly and sizes that cut pixels apart.
    for (int longest : {640, 320, 128, 100, 97, 7, 1}) {
        SCOPED_TRACE(longest);
        const PictureSize size = thumbnail_size(longest);
        const std::vector<Rgb> picture = area_average(screen, size);
        ASSERT_EQ(picture.size(), std::size_t(size.width * size.height));
        int worst = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const Rgb got = picture[std::size_t(y) * std::size_t(size.width) + std::size_t(x)], want = slow_average(screen, size, x, y);
                // Keeping the largest difference gives one check per size instead of one per
                // pixel.
                worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            }
        // Only a mean that falls on a half may round the other way.
        EXPECT_LE(worst, 1);
    }
}

TEST(AreaAverage, AOnePixelLineStaysVisible)
{
    Screen screen;
    for (int x = 0; x < Screen::width; ++x) screen.set_pixel_unmarked(x, 241, 15);
    const std::vector<Rgb> picture = area_average(screen, thumbnail_size(128));
    // Row 48 of 96 covers screen rows 240 to 244: one white row in five.
    EXPECT_EQ(picture[48 * 128 + 10], (Rgb{51, 51, 51}));
    // Row 47 covers screen rows 235 to 239, so none of the line may spill into it.
    EXPECT_EQ(picture[47 * 128 + 10], (Rgb{0, 0, 0}));
}

}  // namespace
