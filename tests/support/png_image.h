#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/palette.h"
#include "core/screen.h"

namespace korvestan::testing {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

RgbImage blank_image(Rgb colour = {});
RgbImage image_of(const Screen& screen);
std::optional<RgbImage> read_png(const std::string& path);
bool write_png(const RgbImage& image, const std::string& path);

// Pixel for pixel. On a mismatch writes NAME-actual.png, NAME-expected.png and
// NAME-diff.png (differing pixels in white) into the test output folder.
::testing::AssertionResult images_match(const RgbImage& actual, const RgbImage& expected, const std::string& name);

std::string test_output_path(const std::string& file_name);

}  // namespace korvestan::testing
