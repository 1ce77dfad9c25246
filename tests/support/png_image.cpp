/*
 * Turns a screen into a 24-bit picture, moves such pictures to and from PNG files through libpng's
 * simplified API, and compares two of them. images_match is where the parts meet: it walks both
 * pictures, builds a third one of their differences, and on a mismatch saves them with write_png.
 * Pixels lie row by row without gaps, which the PNG calls and RgbImage::at both rely on.
 */
#include "png_image.h"

#include <png.h>

namespace korvestan::testing {

RgbImage blank_image(Rgb colour)
{
    return {Screen::width, Screen::height, std::vector<Rgb>(Screen::width * Screen::height, colour)};
}

RgbImage image_of(const Screen& screen)
{
    RgbImage image = blank_image();
    // The palette is looked up here, so the picture holds colours and a later change to the
    // screen's palette leaves it as it is.
    for (int y = 0; y < Screen::height; ++y)
        for (int x = 0; x < Screen::width; ++x) image.at(x, y) = screen.palette[screen.pixel(x, y)];
    return image;
}

std::optional<RgbImage> read_png(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    // Reading the header has filled in the file's own format; setting RGB before the second call
    // makes libpng convert a grey or palette file.
    png.format = PNG_FORMAT_RGB;
    RgbImage image{static_cast<int>(png.width), static_cast<int>(png.height),
                   std::vector<Rgb>(static_cast<std::size_t>(png.width) * png.height)};
    // The row stride of 0 below means tightly packed rows, so padding inside Rgb would shift the
    // colours.
    static_assert(sizeof(Rgb) == 3);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

bool write_png(const RgbImage& image, const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

std::string test_output_path(const std::string& file_name) { return std::string(KORVESTAN_TEST_OUTPUT) + "/" + file_name; }

::testing::AssertionResult images_match(const RgbImage& actual, const RgbImage& expected, const std::string& name)
{
    // Sizes come first, because the loops below index both pictures within the bounds of `actual`.
    if (actual.width != expected.width || actual.height != expected.height) {
        write_png(actual, test_output_path(name + "-actual.png"));
        return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height;
    }
    RgbImage diff = actual;
    int differing = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const bool same = actual.at(x, y) == expected.at(x, y);
            diff.at(x, y) = same ? Rgb{} : Rgb{255, 255, 255};
            if (same) continue;
            // Rows are scanned from the top, so of differences at (5, 2) and (1, 3) the first is
            // (5, 2).
            if (differing++ == 0) first_x = x, first_y = y;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    write_png(actual, test_output_path(name + "-actual.png"));
    write_png(expected, test_output_path(name + "-expected.png"));
    write_png(diff, test_output_path(name + "-diff.png"));
    const Rgb a = actual.at(first_x, first_y), e = expected.at(first_x, first_y);
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ, the first at (" << first_x
                                         << ", " << first_y << "): got (" << int(a.r) << "," << int(a.g) << ","
                                         << int(a.b) << "), expected (" << int(e.r) << "," << int(e.g) << ","
                                         << int(e.b) << "); images in " << test_output_path(name + "-*.png");
}

}  // namespace korvestan::testing
