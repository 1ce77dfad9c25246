// The time-lapse's GIF encoder on frames made here: each frame coded whole or with what
// stays as it was transparent, whichever is smaller, and every frame exact either way.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/screen.h"
#include "decoded_gif.h"
#include "devices/time_lapse/gif_animation.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

// The area of `screen`, as the time-lapse's plan hands it to the encoder.
TimeLapseFrame frame_of(const Screen& screen, const IntRect& area)
{
    TimeLapseFrame frame{area, {}, 4};
    for (int y = area.top; y < area.bottom; ++y)
        frame.pixels.insert(frame.pixels.end(), screen.row(y) + area.left, screen.row(y) + area.right);
    return frame;
}

void paint(Screen& screen, const IntRect& area, const std::function<std::uint8_t(int x, int y)>& colour)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) screen.set_pixel_unmarked(x, y, colour(x, y));
}

TEST(GifAnimation, EachFrameIsCodedTheSmallerWayAndShowsTheScreenExactly)
{
    // Stripes of all 16 colours, then a second frame over part of them.
    const auto stripes = [](int x, int) { return static_cast<std::uint8_t>(x / 4 % 16); };
    const IntRect area{100, 100, 300, 200};
    const IntRect line{100, 150, 300, 151};
    const auto unchanged = [](Screen&) {};
    const auto three_and_five = [&](Screen& s) { paint(s, area, [](int x, int) { return std::uint8_t(x % 2 ? 3 : 5); }); };
    const auto next_colours = [&](Screen& s) { paint(s, line, [&](int x, int y) { return std::uint8_t((stripes(x, y) + 1) % 16); }); };
    const auto colour_5 = [&](Screen& s) { paint(s, line, [](int, int) { return std::uint8_t{5}; }); };
    const auto all_3 = [&](Screen& s) { paint(s, area, [](int, int) { return std::uint8_t{3}; }); };
    const auto all_others = [&](Screen& s) { paint(s, area, [&](int x, int y) { return std::uint8_t((stripes(x, y) + 7) % 16); }); };
    const struct {
        const char* name;
        std::function<void(Screen&)> before;  // over the stripes, in the first frame
        std::function<void(Screen&)> change;
        int transparent;  // the second frame's
        bool own_palette;
    } cases[] = {
        // Every colour among the changes: the transparent number is one beyond them.
        {"a line of every colour", unchanged, next_colours, 16, true},
        // A colour that no change uses stands for what stays.
        {"a line of one colour", unchanged, colour_5, 0, false},
        // Every other pixel changed, to leave one colour over the area: whole is smaller.
        {"every other pixel to the colour around it", three_and_five, all_3, NO_TRANSPARENT_COLOR, false},
        {"every pixel changed", unchanged, all_others, NO_TRANSPARENT_COLOR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        paint(screen, {0, 0, Screen::width, Screen::height}, stripes);
        c.before(screen);
        std::vector<RgbImage> expected{image_of(screen)};
        GifAnimation animation(screen.palette);
        animation.add(frame_of(screen, {0, 0, Screen::width, Screen::height}));
        c.change(screen);
        expected.push_back(image_of(screen));
        animation.add(frame_of(screen, area));
        // And one pixel after it: the table of 16 again, whatever the frame before had.
        const IntRect around{110, 110, 130, 130};
        screen.set_pixel_unmarked(120, 120, static_cast<std::uint8_t>((screen.pixel(120, 120) + 1) % 16));
        expected.push_back(image_of(screen));
        animation.add(frame_of(screen, around));
        std::string error;
        const std::vector<std::uint8_t> bytes = animation.close(error);
        ASSERT_FALSE(bytes.empty()) << error;

        std::size_t shown = 0;
        const std::optional<DecodedGif> decoded = decode_gif(bytes, [&](const GifFrame&, const RgbImage& picture) {
            ASSERT_LT(shown, expected.size());
            EXPECT_TRUE(images_match(picture, expected[shown], "gif-animation-frame-" + std::to_string(shown)));
            ++shown;
        });
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->frames.size(), 3u);
        EXPECT_EQ(shown, 3u);
        EXPECT_EQ(decoded->frames[0].transparent, NO_TRANSPARENT_COLOR);
        const GifFrame& second = decoded->frames[1];
        EXPECT_EQ((IntRect{second.left, second.top, second.left + second.width, second.top + second.height}), area);
        EXPECT_EQ(second.disposal, DISPOSE_DO_NOT);
        EXPECT_EQ(second.transparent, c.transparent);
        EXPECT_EQ(second.own_palette.size(), c.own_palette ? 32u : 0u);
        EXPECT_TRUE(decoded->frames[2].own_palette.empty());
    }
}

}  // namespace
