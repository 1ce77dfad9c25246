#include "core/thumbnail_scale.h"

#include <algorithm>
#include <cstdint>

namespace korvestan {

namespace {

// How much of each screen pixel along one side falls under each pixel of the smaller
// picture, in units of 1/`to` of a screen pixel: whole numbers, so that the sums are exact.
struct Share {
    int from = 0;    // the first screen pixel
    std::vector<int> weights;
};

std::vector<Share> shares(int from_length, int to_length)
{
    std::vector<Share> result(static_cast<std::size_t>(to_length));
    // Output pixel i covers [i * from, (i + 1) * from) in units of 1/to screen pixels.
    for (int i = 0; i < to_length; ++i) {
        const long begin = static_cast<long>(i) * from_length;
        const long end = begin + from_length;
        Share& share = result[static_cast<std::size_t>(i)];
        share.from = static_cast<int>(begin / to_length);
        for (long pixel = share.from; pixel * to_length < end; ++pixel) {
            const long left = std::max(begin, pixel * to_length);
            const long right = std::min(end, (pixel + 1) * to_length);
            share.weights.push_back(static_cast<int>(right - left));
        }
    }
    return result;
}

}  // namespace

PictureSize thumbnail_size(int longest)
{
    const int side = std::clamp(longest, 1, Screen::width);
    // The longer side is the width; the height keeps the shape, rounded to the nearest.
    const int height = (side * Screen::height * 2 + Screen::width) / (Screen::width * 2);
    return {side, std::max(height, 1)};
}

std::vector<Rgb> area_average(const Screen& screen, PictureSize size)
{
    const std::vector<Share> across = shares(Screen::width, size.width);
    const std::vector<Share> down = shares(Screen::height, size.height);
    // Each output pixel's weights add up to the area it covers, in these units.
    const std::uint64_t area = static_cast<std::uint64_t>(Screen::width) * Screen::height;
    std::vector<Rgb> picture;
    picture.reserve(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (const Share& rows : down) {
        for (const Share& columns : across) {
            std::uint64_t r = 0, g = 0, b = 0;
            for (std::size_t j = 0; j < rows.weights.size(); ++j) {
                const std::uint8_t* row = screen.row(rows.from + static_cast<int>(j));
                for (std::size_t i = 0; i < columns.weights.size(); ++i) {
                    const Rgb& colour = screen.palette[row[columns.from + static_cast<int>(i)] & 15];
                    const std::uint64_t weight = static_cast<std::uint64_t>(rows.weights[j]) * columns.weights[i];
                    r += weight * colour.r;
                    g += weight * colour.g;
                    b += weight * colour.b;
                }
            }
            // Rounded to the nearest.
            picture.push_back({static_cast<std::uint8_t>((r + area / 2) / area), static_cast<std::uint8_t>((g + area / 2) / area),
                               static_cast<std::uint8_t>((b + area / 2) / area)});
        }
    }
    return picture;
}

}  // namespace korvestan
