// korvestan --thumbnail, end to end: the PNG against the offscreen picture of the
// same keys, averaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "core/drawing_format.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

// Each pixel the mean of a block of the picture, rounded to the nearest.
RgbImage block_average(const RgbImage& picture, int width, int height)
{
    RgbImage small{width, height, std::vector<Rgb>(static_cast<std::size_t>(width * height))};
    const int bw = picture.width / width, bh = picture.height / height;
    const int area = bw * bh;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0;
            for (int py = y * bh; py < (y + 1) * bh; ++py)
                for (int px = x * bw; px < (x + 1) * bw; ++px) {
                    const Rgb c = picture.at(px, py);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            small.at(x, y) = {std::uint8_t((2 * r + area) / (2 * area)), std::uint8_t((2 * g + area) / (2 * area)),
                              std::uint8_t((2 * b + area) / (2 * area))};
        }
    return small;
}

TEST(Thumbnail, IsTheFinishedDrawingAveragedDownToTheSizeAsked)
{
    const std::string folder = make_scratch_folder("thumbnail");
    const std::string keys = read_whole_file(std::string(KORVESTAN_SOURCE_DIR) + "/docs/drawing.keys");
    ASSERT_FALSE(keys.empty());
    const std::string drawing = folder + "/x.korvestan";
    std::ofstream(drawing, std::ios::binary) << drawing_header << keys;
    const std::optional<RgbImage> snapshot =
        offscreen_picture_from(std::string(KORVESTAN_SOURCE_DIR) + "/docs/drawing.keys", folder + "/snapshot.png");
    ASSERT_TRUE(snapshot);

    const struct {
        const char* size;
        int width, height;
    } cases[] = {
        {"128", 128, 96},   // 5 x 5 screen pixels each
        {"256", 256, 192},  // 2.5 x 2.5: pixels cut in half; checked by block against the 128
        {"1000", 640, 480}, // never larger than the screen
        {"99999999999999999999", 640, 480},  // however large
        {"640", 640, 480},
        {"1", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string png = folder + "/thumbnail-" + c.size + ".png";
        ProgramSetup setup;
        setup.arguments = {"--thumbnail", drawing, png, c.size};
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        const ProgramRun run = run_program("", setup);
        ASSERT_EQ(run.exit_status, 0) << run.standard_error;
        EXPECT_EQ(run.standard_error, "");
        const std::optional<RgbImage> thumbnail = read_png(png);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width, c.width);
        EXPECT_EQ(thumbnail->height, c.height);
        if (c.width == 640) {
            EXPECT_TRUE(images_match(*thumbnail, *snapshot, std::string("thumbnail-") + c.size));
        } else if (c.width != 256) {
            EXPECT_TRUE(images_match(*thumbnail, block_average(*snapshot, c.width, c.height),
                                     std::string("thumbnail-") + c.size));
        } else {
            // Four pixels of the 256 cover exactly one of the 128: their mean is its
            // colour, give or take the rounding of each.
            const std::optional<RgbImage> half = read_png(folder + "/thumbnail-128.png");
            ASSERT_TRUE(half);
            const RgbImage four = block_average(*thumbnail, 128, 96);
            int worst = 0;
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 128; ++x) {
                    const Rgb a = four.at(x, y), b = half->at(x, y);
                    worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                }
            EXPECT_LE(worst, 1);
        }
    }
}

}  // namespace
