// Makes the desktop icons from a snapshot of the program's start screen: the first
// letter of the title, in its own colours, cut out square and scaled to each size.
//   make_icon SNAPSHOT.png OUT_FOLDER LEFT TOP WIDTH HEIGHT SIZE...
// LEFT TOP WIDTH HEIGHT bound the part of the screen where the title is drawn; the
// title itself is found there as the ink on the background colour.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // 4 bytes a pixel, rows top to bottom

    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    unsigned char* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

bool read_png(const char* path, Image& image)
{
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path)) return false;
    reader.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.rgba.resize(PNG_IMAGE_SIZE(reader));
    return png_image_finish_read(&reader, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

bool write_png(const std::string& path, const Image& image)
{
    png_image writer{};
    writer.version = PNG_IMAGE_VERSION;
    writer.width = static_cast<png_uint_32>(image.width);
    writer.height = static_cast<png_uint_32>(image.height);
    writer.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&writer, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

bool is_ink(const Image& image, int x, int y, const unsigned char* background)
{
    return !std::equal(background, background + 3, image.at(x, y));
}

bool column_has_ink(const Image& image, int x, const Box& box, const unsigned char* background)
{
    for (int y = box.top; y < box.bottom; ++y)
        if (is_ink(image, x, y, background)) return true;
    return false;
}

// The first letter: the inked columns from the left of the area up to the first
// empty one, then the rows that these columns ink.
bool find_first_letter(const Image& image, const Box& area, Box& letter)
{
    const unsigned char* background = image.at(area.left, area.top);
    int x = area.left;
    while (x < area.right && !column_has_ink(image, x, area, background)) ++x;
    if (x == area.right) return false;
    letter.left = x;
    while (x < area.right && column_has_ink(image, x, area, background)) ++x;
    letter.right = x;
    letter.top = area.bottom;
    letter.bottom = area.top;
    for (int y = area.top; y < area.bottom; ++y)
        for (int column = letter.left; column < letter.right; ++column)
            if (is_ink(image, column, y, background)) {
                letter.top = std::min(letter.top, y);
                letter.bottom = std::max(letter.bottom, y + 1);
            }
    return true;
}

// A square around the letter with a margin, kept inside the picture.
Box square_around(const Box& letter, const Image& image)
{
    const int side = std::max(letter.width(), letter.height()) * 5 / 4 + 2;
    const int centre_x = (letter.left + letter.right) / 2, centre_y = (letter.top + letter.bottom) / 2;
    const int left = std::clamp(centre_x - side / 2, 0, std::max(0, image.width - side));
    const int top = std::clamp(centre_y - side / 2, 0, std::max(0, image.height - side));
    return {left, top, std::min(left + side, image.width), std::min(top + side, image.height)};
}

// Larger sizes repeat pixels, keeping the screen's hard edges; smaller ones average
// the pixels each covers, so thin strokes fade rather than vanish.
Image scaled(const Image& image, const Box& from, int size)
{
    Image out;
    out.width = out.height = size;
    out.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int x0 = from.left + x * from.width() / size, y0 = from.top + y * from.height() / size;
            const int x1 = std::max(x0 + 1, from.left + (x + 1) * from.width() / size);
            const int y1 = std::max(y0 + 1, from.top + (y + 1) * from.height() / size);
            unsigned sum[4] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += image.at(sx, sy)[c];
            const unsigned count = static_cast<unsigned>((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 4; ++c) out.at(x, y)[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
        }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s SNAPSHOT.png OUT_FOLDER LEFT TOP WIDTH HEIGHT SIZE...\n", argv[0]);
        return 2;
    }
    Image screen;
    if (!read_png(argv[1], screen)) {
        std::fprintf(stderr, "make_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const int left = std::atoi(argv[3]), top = std::atoi(argv[4]);
    const Box area{std::clamp(left, 0, screen.width), std::clamp(top, 0, screen.height),
                   std::clamp(left + std::atoi(argv[5]), 0, screen.width),
                   std::clamp(top + std::atoi(argv[6]), 0, screen.height)};
    Box letter{};
    if (area.width() <= 0 || area.height() <= 0 || !find_first_letter(screen, area, letter)) {
        std::fprintf(stderr, "make_icon: no title in %s at %d,%d %dx%d\n", argv[1], left, top, area.width(),
                     area.height());
        return 1;
    }
    // The square is wider than the letter: blank out the next letter's edge.
    const Box square = square_around(letter, screen);
    unsigned char background[4];
    std::copy(screen.at(area.left, area.top), screen.at(area.left, area.top) + 4, background);
    for (int y = square.top; y < square.bottom; ++y)
        for (int x = square.left; x < square.right; ++x)
            if (x < letter.left || x >= letter.right) std::copy(background, background + 4, screen.at(x, y));
    for (int i = 7; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "make_icon: %s is no icon size\n", argv[i]);
            return 2;
        }
        const std::string path = std::string(argv[2]) + "/korvestan-" + std::to_string(size) + ".png";
        if (!write_png(path, scaled(screen, square, size))) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
