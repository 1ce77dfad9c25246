// The terminal device's pure drawing: the fit, the shrinking that keeps lines, and the
// kitty, sixel and cell encodings read back to pixels and compared with the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <optional>
#include <png.h>
#include <string>
#include <vterm.h>
#include <zlib.h>

#include "core/screen.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_fit.h"
#include "devices/terminal/terminal_kitty.h"
#include "devices/terminal/terminal_painter.h"
#include "devices/terminal/terminal_sixel.h"
#include "devices/terminal/terminal_view.h"
#include "line_oracle.h"
#include "png_image.h"
#include "terminal_picture.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

// A drawing that shrinking must not lose: one-pixel lines in every direction and
// single dots in every colour, on black and on a filled blue area.
Screen test_drawing()
{
    // The helper returns the same drawing each time, so every test that starts from it can add its
    // own edits and compare against a known start.
    Screen s;
    const auto line = [&](IntPoint a, IntPoint b, std::uint8_t colour) {
        for_each_line_point(a, b, [&](int x, int y) { s.set_pixel(x, y, colour); });
    };
    // The filled area covers x 400 to 599 and y 300 to 399 in colour 1. It is drawn before the
    // lines, because the diagonal, the black line and the white dot must lie on top of it.
    for (int y = 300; y < 400; ++y)
        for (int x = 400; x < 600; ++x) s.set_pixel(x, y, 1);
    line({10, 10}, {630, 10}, 15);
    line({13, 20}, {13, 470}, 14);
    line({20, 30}, {600, 460}, 12);
    // Colour 0 on blue is the case where black is the detail and not the ground. The line rises by
    // one pixel over its length, so it also has a step in it.
    line({401, 350}, {598, 351}, 0);
    // The dots step 23 pixels right and 1 down, from (53, 201) for colour 1 to (375, 215) for
    // colour 15, so they stand alone in their blocks at the shrinkings tested.
    for (int c = 1; c < 16; ++c) s.set_pixel(30 + c * 23, 200 + c, static_cast<std::uint8_t>(c));
    s.set_pixel(501, 333, 15);
    // Discards the area recorded while drawing, so that the next take_changed_area in a test
    // reports that test's own edits and not the whole drawing.
    s.take_changed_area();
    return s;
}

// The scale is up/down with one of the two equal to 1. The tighter side decides: 1919 / 640 is
// just under 3, so up is 2, and 200 x 140 needs 640 / 200 = 3.2 and 480 / 140 = 3.4, so down is 4.
TEST(TerminalFit, LargestWholeScaleOrSmallestShrinking)
{
    struct Case {
        int width, height, up, down;
    };
    // The last two sizes are degenerate: a terminal of one pixel or none still has to yield a
    // usable fit, 1/640, instead of a division by zero or an empty scale.
    for (const Case& c : std::vector<Case>{{640, 480, 1, 1}, {1280, 960, 2, 1}, {1919, 2000, 2, 1},
                                           {3000, 1000, 2, 1}, {639, 480, 1, 2}, {320, 240, 1, 2},
                                           {200, 140, 1, 4}, {1, 1, 1, 640}, {0, 0, 1, 640}}) {
        const PixelFit fit = fit_into(c.width, c.height);
        EXPECT_EQ(fit.up, c.up) << c.width << "x" << c.height;
        EXPECT_EQ(fit.down, c.down) << c.width << "x" << c.height;
        // The limit is raised to 1 because a fit for a 0 x 0 terminal may still be one pixel wide
        // and high.
        EXPECT_LE(fit.width(), std::max(c.width, 1));
        EXPECT_LE(fit.height(), std::max(c.height, 1));
    }
}

// Drives most_visible_colour directly on a single block, so a failure here points at the choice of
// colour and not at the block arithmetic that the next test covers.
TEST(TerminalFit, AShrunkBlockShowsItsMostVisibleColour)
{
    struct Case {
        const char* name;
        std::vector<std::pair<IntPoint, std::uint8_t>> pixels;  // on a 4 x 4 block of `ground`
        // The colour that fills the block, and the rest of the screen, before `pixels` are set.
        std::uint8_t ground;
        std::uint8_t shown;
    };
    // A minority colour has to win over the ground: one pixel of 16 is enough, in either direction
    // between dark and light. With one dot each of 8 and 14 on black the counts tie, so the
    // distance from the ground decides for 14.
    const std::vector<Case> cases = {
        {"one colour", {}, 1, 1},
        {"a white dot on black", {{{2, 3}, 15}}, 0, 15},
        {"a black dot on blue", {{{0, 0}, 0}}, 1, 0},
        {"of two dots, the one further from the ground", {{{0, 0}, 8}, {{1, 1}, 14}}, 0, 14},
        {"a line through the block", {{{0, 2}, 7}, {{1, 2}, 7}, {{2, 2}, 7}, {{3, 2}, 7}}, 0, 7},
    };
    for (const Case& c : cases) {
        Screen s;
        s.clear(c.ground);
        for (const auto& [p, colour] : c.pixels) s.set_pixel(p.x, p.y, colour);
        EXPECT_EQ(most_visible_colour(s, {0, 0, 4, 4}), c.shown) << c.name;
    }
}

// Every pixel of the drawing's lines leaves its mark on the shrunk picture.
TEST(TerminalFit, ShrinkingLosesNoLineOrDot)
{
    const Screen s = test_drawing();
    // 640 and 480 are not multiples of 7, and 640 is not one of 3, so these factors also exercise
    // the cut-off blocks at the right and lower edges.
    for (int down : {2, 3, 4, 7}) {
        const PixelFit fit{1, down};
        for (int y = 0; y < Screen::height; ++y)
            for (int x = 0; x < Screen::width; ++x) {
                const std::uint8_t c = s.pixel(x, y);
                // The ground depends on the place: a black pixel counts as drawing inside the blue
                // area and as ground outside it.
                const bool on_blue = x >= 400 && x < 600 && y >= 300 && y < 400;
                if (c == (on_blue ? 1 : 0)) continue;
                // Only the loss of a mark is tested, not its colour, since another line may win
                // the block. At 1/4 the dot at (501, 333) lands in output pixel (125, 83), which
                // must not be plain blue.
                EXPECT_NE(fit.colour_at(s, x / down, y / down), on_blue ? 1 : 0)
                    << "pixel " << x << "," << y << " vanished at 1/" << down;
            }
    }
}

// ---- cells, read back by a terminal emulator library ----

struct VirtualTerminal {
    // vterm_new takes rows first, unlike this constructor. The initialisers read the parameters,
    // which hide the members of the same name, so the order in which the members are declared does
    // not matter.
    VirtualTerminal(int columns, int rows) : vt(vterm_new(rows, columns)), columns(columns), rows(rows)
    {
        // Without UTF-8 mode the three bytes of a half block would be read as separate characters
        // and every later cell in the row would shift.
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        // The hard reset brings the screen layer to a known blank state before anything is fed.
        vterm_screen_reset(screen, 1);
    }
    ~VirtualTerminal() { vterm_free(vt); }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int column, int row) const
    {
        VTermScreenCell c;
        // The position is given as row, then column, the reverse of this method's own parameters.
        vterm_screen_get_cell(screen, {row, column}, &c);
        return c;
    }

    // Owned by this struct and freed in the destructor. The screen layer belongs to it and must
    // not be freed or used separately afterwards.
    VTerm* vt;
    VTermScreen* screen;
    int columns, rows;
};

// Takes the colour by value because the library converts in place: a palette index or default
// colour is overwritten by its RGB form, and the caller's cell should keep the original.
Rgb rgb_of(VTermScreen* screen, VTermColor colour)
{
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

// The half-cell picture that the terminal shows, in the canvas's output pixels.
RgbImage half_cells_shown(const VirtualTerminal& t, const CellCanvas& canvas)
{
    RgbImage image;
    image.width = canvas.fit().width();
    // One spare row gives the last cell's lower half somewhere to go when the fit's height is odd.
    // With a height of 45, cell row 22 writes output rows 44 and 45, and row 45 is cut off again
    // at the end.
    image.height = canvas.fit().height() + 1;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int row = 0; row * 2 < canvas.fit().height(); ++row)
        for (int column = 0; column < image.width; ++column) {
            const VTermScreenCell c = t.cell(canvas.first_column() + column, canvas.first_row() + row);
            const Rgb background = rgb_of(t.screen, c.bg);
            // U+2580 is the upper half block: its foreground paints the upper output pixel and its
            // background the lower one. A space shows the background in both.
            const bool half_block = c.chars[0] == 0x2580;
            // A cell that was never written holds character 0 in the library, so a gap in the
            // canvas's output fails here even if its colour happens to look right.
            EXPECT_TRUE(half_block || c.chars[0] == ' ') << "cell " << column << "," << row;
            image.at(column, row * 2) = half_block ? rgb_of(t.screen, c.fg) : background;
            image.at(column, row * 2 + 1) = background;
        }
    // The pixels are stored row by row, so lowering the height and shortening the vector removes
    // exactly the spare row.
    image.height -= 1;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    return image;
}

TEST(TerminalCells, ATerminalShowsTheShrunkScreenAndLaterOnlyChangedCells)
{
    Screen s = test_drawing();
    VirtualTerminal terminal(200, 70);
    CellCanvas canvas(200, 70, CellColours::direct);
    // 200 columns by 70 rows give 200 x 140 half cells. At 1/4 the picture is 160 x 120 of them,
    // which leaves a margin around it, so first_column and first_row matter when reading back.
    ASSERT_EQ(canvas.fit().down, 4);
    terminal.feed(canvas.redraw(s));
    EXPECT_TRUE(images_match(half_cells_shown(terminal, canvas), expected_half_cells(s, canvas.fit()), "cells-first"));

    // The pen moves one pixel: a cell or two are written again, no more.
    s.set_pixel(320, 240, 15);
    const std::string update = canvas.update(s, s.take_changed_area());
    // The picture comparison alone would also pass if the whole screen were sent again; the size
    // limit is what shows that the update is confined to the changed cells.
    EXPECT_LT(update.size(), 80u);
    terminal.feed(update);
    EXPECT_TRUE(images_match(half_cells_shown(terminal, canvas), expected_half_cells(s, canvas.fit()), "cells-update"));
    // Nothing changed: nothing written.
    EXPECT_EQ(canvas.update(s, {0, 0, 640, 480}), "");
}

// Where the terminal's characters are not UTF-8 there is no half block: each cell is
// a space in one colour of its two output pixels, the one not black where they differ
// (a line one output pixel high stays), and nothing but ASCII is sent.
TEST(TerminalCells, WithoutUtf8EachCellIsOneColour)
{
    Screen s = test_drawing();
    VirtualTerminal terminal(200, 70);
    const PixelFit fit = fit_into(200, 140);
    // The fit is still worked out for two output pixels per cell, 200 x 140, even though each cell
    // can show a single colour here; the two pixels are merged only when the cell is written.
    CellCanvas canvas(200, 70, CellColours::direct, fit, CellShape::whole_cells);
    // Rounds up so that an odd last output row still gets a cell.
    const int rows = (fit.height() + 1) / 2;
    // Reads one picture pixel per cell, from the background colour alone, since a space has no
    // visible foreground.
    const auto shown = [&] {
        RgbImage image;
        image.width = fit.width();
        image.height = rows;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < image.width; ++column) {
                const VTermScreenCell c = terminal.cell(canvas.first_column() + column, canvas.first_row() + row);
                EXPECT_EQ(c.chars[0], static_cast<std::uint32_t>(' ')) << "cell " << column << "," << row;
                image.pixels.push_back(rgb_of(terminal.screen, c.bg));
            }
        return image;
    };
    const auto expected = [&] {
        RgbImage image;
        image.width = fit.width();
        image.height = rows;
        for (int row = 0; row < rows; ++row)
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t top = fit.colour_at(s, x, row * 2);
                // Where the height is odd, the last cell has no lower pixel, and black stands in
                // for it so that the upper one decides.
                const std::uint8_t bottom = row * 2 + 1 < fit.height() ? fit.colour_at(s, x, row * 2 + 1) : 0;
                // The upper pixel wins whenever it is not black, even if the lower one has a
                // colour too. Two black pixels give palette entry 0.
                image.pixels.push_back(s.palette[top != 0 ? top : bottom]);
            }
        return image;
    };
    const auto ascii_only = [](const std::string& bytes) {
        // The cast matters where char is signed: a byte such as 0xE2 would be negative there and
        // would pass as below 0x80.
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const std::string first = canvas.redraw(s);
    EXPECT_TRUE(ascii_only(first));
    terminal.feed(first);
    EXPECT_TRUE(images_match(shown(), expected(), "whole-cells-first"));
    // A line one output pixel high, in the lower half of its cells, is shown.
    for (int x = 100; x < 540; ++x) s.set_pixel(x, 4 * 7, 14);
    const std::string update = canvas.update(s, s.take_changed_area());
    EXPECT_TRUE(ascii_only(update));
    terminal.feed(update);
    const RgbImage after = shown();
    EXPECT_TRUE(images_match(after, expected(), "whole-cells-update"));
    // Checks one known cell outright, so the test does not rest on `expected` alone: column 80
    // covers screen columns 320 to 323, well inside the new line.
    EXPECT_EQ(after.at(fit.width() / 2, 3), s.palette[14]);
}

TEST(TerminalCells, PaletteColoursAsTheTerminalNumbersThem)
{
    // EGA numbers blue before red; ANSI red before blue.
    const std::map<int, int> ansi_of_ega = {{0, 0}, {1, 4}, {2, 2},  {3, 6},   {4, 1},  {5, 5},   {6, 3},  {7, 7},
                                            {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
    for (const auto& [ega, ansi] : ansi_of_ega) EXPECT_EQ(ansi_number_of_ega(static_cast<std::uint8_t>(ega)), ansi) << ega;
    struct Case {
        Rgb colour;
        int index;
    };
    // The colour cube is 16 + 36r + 6g + b, with levels 0, 95, 135, 175, 215 and 255. 170 is
    // nearest to level 3 and 85 to level 1, so (170, 85, 0) is 16 + 108 + 6 = 130. For (85, 85,
    // 85) the grey ramp is closer: entry 240 is 88, against 95 in the cube.
    for (const Case& c : std::vector<Case>{{{0, 0, 0}, 16}, {{255, 255, 255}, 231}, {{0, 0, 170}, 19},
                                           {{170, 85, 0}, 130}, {{85, 85, 85}, 240}, {{85, 255, 255}, 87}})
        EXPECT_EQ(xterm_256_index_of(c.colour), c.index) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);

    // Through a terminal: each of the 16 colours as a solid cell, in either palette.
    for (CellColours colours : {CellColours::indexed_256, CellColours::ansi_16}) {
        Screen s;
        // Sixteen stripes of 40 pixels. A terminal of 16 x 6 has 16 x 12 half cells, which gives a
        // fit of 1/40, so each stripe fills exactly one column.
        for (int c = 0; c < 16; ++c)
            for (int y = 0; y < Screen::height; ++y)
                for (int x = 0; x < 40; ++x) s.set_pixel(c * 40 + x, y, static_cast<std::uint8_t>(c));
        VirtualTerminal terminal(16, 6);
        CellCanvas canvas(16, 6, colours);
        ASSERT_EQ(canvas.fit().width(), 16);
        terminal.feed(canvas.redraw(s));
        for (int c = 0; c < 16; ++c) {
            VTermColor bg = terminal.cell(c, 0).bg;
            const int expected = colours == CellColours::ansi_16 ? ansi_of_ega.at(c) : xterm_256_index_of(s.palette[c]);
            // The library keeps the 16 colours by number and turns the others into RGB.
            VTermColor wanted;
            // Both sides of the RGB comparison are resolved through the library's own palette, so
            // the test checks the number that was sent and not the library's idea of its colour.
            vterm_color_indexed(&wanted, static_cast<std::uint8_t>(expected));
            if (VTERM_COLOR_IS_INDEXED(&bg))
                EXPECT_EQ(bg.indexed.idx, expected) << "colour " << c;
            else
                EXPECT_EQ(rgb_of(terminal.screen, bg), rgb_of(terminal.screen, wanted)) << "colour " << c;
        }
    }
}

// ---- sixel, read back by a small decoder ----

// Decodes a sixel image (the subset the encoder writes) onto `image` at `origin`.
void decode_sixel(const std::string& sixel, RgbImage& image, IntPoint origin)
{
    std::map<int, Rgb> registers;
    // The first 'q' ends the parameters of the sixel introducer. The caller must pass a string
    // that starts at that introducer, because an earlier 'q' would be taken for it.
    std::size_t i = sixel.find('q');
    ASSERT_NE(i, std::string::npos);
    ++i;
    int x = 0, band = 0, colour = 0;
    // Reads digits from the current position and leaves `i` on the first character that is not
    // one. No digits at all count as 0.
    const auto number = [&]() {
        int n = 0;
        while (i < sixel.size() && std::isdigit(static_cast<unsigned char>(sixel[i]))) n = n * 10 + (sixel[i++] - '0');
        return n;
    };
    while (i < sixel.size() && sixel[i] != '\x1b') {
        const char c = sixel[i];
        if (c == '"') {
            ++i;
            // The raster attributes are four numbers, two for the pixel aspect and two for the
            // size. They are skipped because the decoder takes the extent from the data itself.
            for (int k = 0; k < 4; ++k) {
                number();
                if (sixel[i] == ';') ++i;
            }
        } else if (c == '#') {
            ++i;
            colour = number();
            // A bare #n only selects a register; one followed by a semicolon also defines it.
            // Either way it is the current colour from here on.
            if (sixel[i] == ';') {
                ++i;
                EXPECT_EQ(number(), 2);  // RGB in percent
                int p[3];
                for (int& v : p) {
                    // Steps over the semicolon in front of each of the three numbers.
                    ++i;
                    v = number();
                }
                // Percent goes back to 0 to 255 with rounding. This is where a step can be lost:
                // 170 is 66.7 percent, and 67 percent decodes to (67 * 255 + 50) / 100 = 171. The
                // tests therefore compare with within_one.
                registers[colour] = {static_cast<std::uint8_t>((p[0] * 255 + 50) / 100),
                                     static_cast<std::uint8_t>((p[1] * 255 + 50) / 100),
                                     static_cast<std::uint8_t>((p[2] * 255 + 50) / 100)};
            }
        } else if (c == '$') {
            // Returns to the left edge of the same band, so that a further colour can be laid over
            // the ones already drawn there.
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            // Each band is six rows high, and `band` is counted from the origin's row, not from
            // the top of the screen.
            ++band;
            ++i;
        } else {
            int repeat = 1;
            // A repeat count is followed by an ordinary data character, which the code below
            // reads: !12~ draws twelve columns with all six pixels set.
            if (c == '!') {
                ++i;
                repeat = number();
            }
            const int bits = sixel[i++] - '?';
            // A data character carries six pixels above the offset '?', lowest bit on top.
            // Anything outside that range is a character the decoder does not know, and decoding
            // stops with a failure.
            ASSERT_TRUE(bits >= 0 && bits < 64) << "at " << i;
            for (int k = 0; k < repeat; ++k, ++x)
                for (int r = 0; r < 6; ++r)
                    if (bits & (1 << r)) {
                        const int px = origin.x + x, py = origin.y + band * 6 + r;
                        // Unset bits leave the image as it was, so pixels the encoder fails to
                        // paint keep their old colour and show up in the comparison. Pixels beyond
                        // the right or lower edge are dropped. Using a register that was never
                        // defined throws from at().
                        if (px < image.width && py < image.height) image.at(px, py) = registers.at(colour);
                    }
        }
    }
}

::testing::AssertionResult within_one(const RgbImage& actual, const RgbImage& expected, const std::string& name)
{
    // Both images must have the same size, since one index runs through both. The first pixel that
    // is more than one step off in a channel hands the result over to images_match.
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        const Rgb a = actual.pixels[i], e = expected.pixels[i];
        if (std::abs(a.r - e.r) > 1 || std::abs(a.g - e.g) > 1 || std::abs(a.b - e.b) > 1)
            return images_match(actual, expected, name);
    }
    return ::testing::AssertionSuccess();
}

TEST(TerminalSixel, ColoursComeBackWithinOneAndEditsLandInPlace)
{
    Screen s = test_drawing();
    const PixelFit fit{1, 1};
    // The starting colour is more than one step from black in two channels, so a pixel left
    // unpainted fails even where the screen is black and the tolerance applies.
    RgbImage shown = blank_image({1, 2, 3});
    decode_sixel(sixel_image(s, fit, {0, 0, 640, 480}), shown, {0, 0});
    EXPECT_TRUE(within_one(shown, image_of(s), "sixel-first"));

    // An area 5 pixels tall (less than a band) and one that starts mid-band.
    for (const IntRect area : {IntRect{16, 8, 40, 13}, IntRect{300, 229, 341, 251}}) {
        // The pattern runs through all 16 colours within each area, so a single band has to carry
        // many overlaid colours.
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) s.set_pixel(x, y, static_cast<std::uint8_t>((x + y) % 16));
        // The image is decoded at the area's corner because its bands are counted from there: rows
        // 229 to 250 make 22 rows, three full bands and one with 4 rows. The same picture is kept
        // throughout, so an edit that spills over its area is noticed.
        decode_sixel(sixel_image(s, fit, area), shown, {area.left, area.top});
        EXPECT_TRUE(within_one(shown, image_of(s), "sixel-edit"));
    }
}

TEST(TerminalSixel, AScaledImageRepeatsEachPixel)
{
    Screen s = test_drawing();
    const PixelFit fit{2, 1};
    RgbImage shown;
    shown.width = 1280;
    shown.height = 960;
    shown.pixels.resize(1280 * 960);
    // The area is in output pixels, after scaling, and therefore twice the screen's size in each
    // direction.
    decode_sixel(sixel_image(s, fit, {0, 0, 1280, 960}), shown, {0, 0});
    EXPECT_TRUE(within_one(shown, expected_half_cells(s, fit), "sixel-scaled"));
}

// ---- kitty, read back from its commands ----

struct KittyCommand {
    // The control part, key to value as text. For a command sent in chunks, later chunks overwrite
    // equal keys, so `m` ends up as 0.
    std::map<std::string, std::string> keys;
    // The bytes after base64, taken from all chunks together; still PNG or zlib data where the
    // keys say so.
    std::vector<std::uint8_t> payload;
};

// Collects six bits per character and gives out a byte whenever eight are there. For "TWFu", T =
// 19 and W = 22 give 19 * 64 + 22 = 1238 with 12 bits; 1238 >> 4 = 77 is the first byte, and 4
// bits wait for the next character.
std::vector<std::uint8_t> from_base64(const std::string& text)
{
    std::vector<std::uint8_t> out;
    int bits = 0, value = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        // Padding and characters outside the alphabet are skipped without an error. Bits left over
        // at the end are not written.
        if (c == '=' || !at) continue;
        value = value << 6 | static_cast<int>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits of bytes already written are still in `value` above the new ones; the cast to
            // eight bits drops them.
            out.push_back(static_cast<std::uint8_t>(value >> bits));
        }
    }
    return out;
}

// Joins a command's chunks (m=1 ... m=0) into one command.
std::vector<KittyCommand> kitty_commands(const std::string& bytes)
{
    std::vector<KittyCommand> commands;
    std::string payload;
    bool continuing = false;
    for (std::size_t at = bytes.find("\x1b_G"); at != std::string::npos; at = bytes.find("\x1b_G", at)) {
        const std::size_t end = bytes.find("\x1b\\", at);
        // The three bytes of the introducer are left out, and so is the terminator.
        const std::string body = bytes.substr(at + 3, end - at - 3);
        at = end;
        const std::size_t semicolon = body.find(';');
        // Made anew for each chunk, so a command without an `m` key counts as complete in itself.
        std::map<std::string, std::string> keys;
        std::string control = body.substr(0, semicolon);
        for (std::size_t k = 0; k < control.size();) {
            std::size_t comma = control.find(',', k);
            if (comma == std::string::npos) comma = control.size();
            const std::string pair = control.substr(k, comma - k);
            keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
            k = comma + 1;
        }
        // A continuation chunk opens no new command: its keys are merged into the command that the
        // first chunk started.
        if (!continuing) commands.push_back({keys, {}});
        else
            for (const auto& [k, v] : keys) commands.back().keys[k] = v;
        // The base64 text is joined first and decoded once at the end. A body without a semicolon
        // has no payload, as with a delete command.
        payload += semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
        continuing = keys.count("m") && keys["m"] == "1";
        if (!continuing) {
            commands.back().payload = from_base64(payload);
            payload.clear();
        }
    }
    return commands;
}

TEST(TerminalKitty, TheImageIsExactAndAnEditIsSmall)
{
    Screen s = test_drawing();
    const std::string first = kitty_first_image(s, {1, 1}, {3, 2, 4, 1, 0, 0}, 7);
    const std::vector<KittyCommand> commands = kitty_commands(first);
    // However many chunks the PNG needed, they have to join into a single command.
    ASSERT_EQ(commands.size(), 1u);
    const KittyCommand& image = commands[0];
    // In the kitty protocol a=T sends and shows an image at once, f=100 means PNG, and q=2 keeps
    // the terminal from answering, since replies would arrive as keyboard input.
    EXPECT_EQ(image.keys.at("a"), "T");
    EXPECT_EQ(image.keys.at("f"), "100");
    EXPECT_EQ(image.keys.at("i"), "7");
    EXPECT_EQ(image.keys.at("X"), "4");
    EXPECT_EQ(image.keys.at("q"), "2");
    const std::string path = test_output_path("kitty-first.png");
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before read_png opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.payload.data()),
                                                static_cast<std::streamsize>(image.payload.size()));
    const std::optional<RgbImage> decoded = read_png(path);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(images_match(*decoded, image_of(s), "kitty-first"));

    // One pixel and a larger area: each is an edit of the same image at its place.
    for (const IntRect area : {IntRect{320, 240, 321, 241}, IntRect{100, 100, 300, 150}}) {
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) s.set_pixel(x, y, static_cast<std::uint8_t>(x % 16));
        const std::string edit = kitty_frame_edit(s, {1, 1}, area, 7);
        if (area.width() == 1) {
            EXPECT_LT(edit.size(), 100u);
        }
        const std::vector<KittyCommand> edits = kitty_commands(edit);
        ASSERT_EQ(edits.size(), 1u);
        const KittyCommand& e = edits[0];
        // a=f with r=1 changes frame 1 of the existing image instead of sending a new one, and
        // f=24 means raw RGB, three bytes a pixel.
        EXPECT_EQ(e.keys.at("a"), "f");
        EXPECT_EQ(e.keys.at("r"), "1");
        EXPECT_EQ(e.keys.at("f"), "24");
        // Place and size are asserted, not just expected, because the pixel loop below indexes by
        // them.
        ASSERT_EQ(std::stoi(e.keys.at("x")), area.left);
        ASSERT_EQ(std::stoi(e.keys.at("y")), area.top);
        const int width = std::stoi(e.keys.at("s")), height = std::stoi(e.keys.at("v"));
        ASSERT_EQ(width, area.width());
        ASSERT_EQ(height, area.height());
        std::vector<std::uint8_t> rgb = e.payload;
        // The `o` key marks a zlib payload; without it the bytes are the pixels themselves, so
        // both forms reach the same check.
        if (e.keys.count("o")) {
            uLongf size = static_cast<uLongf>(width) * height * 3;
            rgb.assign(size, 0);
            // The buffer has the exact size of the pixels, 30000 bytes for the 200 x 50 area. Data
            // that unpacks to more makes uncompress report an error and not Z_OK.
            ASSERT_EQ(uncompress(rgb.data(), &size, e.payload.data(), static_cast<uLong>(e.payload.size())), Z_OK);
        }
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                ASSERT_EQ((Rgb{p[0], p[1], p[2]}), s.palette[s.pixel(area.left + x, area.top + y)]) << x << "," << y;
            }
    }
}

}  // namespace

namespace {

// ---- the painters, each read back as a terminal would show it ----

std::optional<RgbImage> png_from_bytes(const std::vector<std::uint8_t>& bytes)
{
    png_image png{};
    // libpng's simplified reader requires a zeroed structure with the version set before the first
    // call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    // Set between the two calls: the first fills in the file's own format, and the second converts
    // to the one requested here.
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // Writes straight into the Rgb elements, so Rgb has to be three packed bytes. A row stride of
    // 0 means that rows follow each other without a gap.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

// Where each command's cursor stood: the last CSI row;column H before it.
IntPoint cursor_before(const std::string& bytes, std::size_t at)
{
    // Searches backwards from the image command for the nearest CSI of any kind, so the cursor
    // move has to be the last one sent before the image.
    const std::size_t csi = bytes.rfind("\x1b[", at);
    int row = 0, column = 0;
    std::sscanf(bytes.c_str() + csi, "\x1b[%d;%dH", &row, &column);
    // Terminal positions count from 1 and row comes first: 3;5H becomes {4, 2}. If nothing could
    // be parsed the result is {-1, -1}.
    return {column - 1, row - 1};
}

// A small kitty terminal: images placed at cells with pixel offsets, deleted by id,
// shown in the order of their ids.
struct KittyTerminal {
    int cell_width, cell_height;
    struct Placed {
        IntPoint at;  // terminal pixels
        RgbImage image;
    };
    // Placing an id again replaces its entry, so the map's size is the number of images the
    // terminal still holds. Its ascending order is also the drawing order, with higher ids on top.
    std::map<std::uint32_t, Placed> images;

    void feed(const std::string& bytes)
    {
        // kitty_commands gives no positions, so this index walks through the bytes alongside it to
        // find each command's cursor. The loop at the end passes all chunks of a command, which it
        // knows by a leading m=1 or m=0; a new command must therefore not begin with the `m` key.
        std::size_t at = 0;
        for (const KittyCommand& c : kitty_commands(bytes)) {
            at = bytes.find("\x1b_G", at);
            const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(c.keys.at("i")));
            if (c.keys.at("a") == "d") {
                images.erase(id);
            } else {
                ASSERT_EQ(c.keys.at("a"), "T");
                const IntPoint cell = cursor_before(bytes, at);
                // X and Y shift the image inside its cell and count as 0 when absent.
                const int x = cell.x * cell_width + (c.keys.count("X") ? std::stoi(c.keys.at("X")) : 0);
                const int y = cell.y * cell_height + (c.keys.count("Y") ? std::stoi(c.keys.at("Y")) : 0);
                const std::optional<RgbImage> image = png_from_bytes(c.payload);
                ASSERT_TRUE(image);
                images[id] = {{x, y}, *image};
            }
            // Past this command's chunks.
            for (int chunk = 0; chunk < 1 || (at < bytes.size() && bytes.compare(at, 3, "\x1b_G") == 0 &&
                                              bytes.compare(at + 3, 3, "m=1") == 0) ||
                                (chunk > 0 && bytes.compare(at, 6, "\x1b_Gm=0") == 0);
                 ++chunk)
                at = bytes.find("\x1b\\", at) + 2;
        }
    }

    // Draws the images over each other in order of id and cuts out `area`, given in terminal
    // pixels. Places without an image keep the colour {1, 2, 3}, so a hole does not pass for
    // black.
    RgbImage shown(IntRect area) const
    {
        RgbImage out;
        out.width = area.width();
        out.height = area.height();
        out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, Rgb{1, 2, 3});
        for (const auto& [id, placed] : images)
            for (int y = 0; y < placed.image.height; ++y)
                for (int x = 0; x < placed.image.width; ++x) {
                    const int tx = placed.at.x + x - area.left, ty = placed.at.y + y - area.top;
                    if (tx >= 0 && tx < out.width && ty >= 0 && ty < out.height) out.at(tx, ty) = placed.image.at(x, y);
                }
        return out;
    }
};

// The pen's walk: lines in several colours that cross cells, come back over them and
// reach the screen's edges.
std::vector<std::pair<IntPoint, std::uint8_t>> pen_walk()
{
    std::vector<std::pair<IntPoint, std::uint8_t>> walk;
    IntPoint p{300, 200};
    const auto go = [&](int dx, int dy, int steps, std::uint8_t colour) {
        for (int i = 0; i < steps; ++i) {
            // The step comes before the record, so the starting point itself is not part of the
            // walk.
            p = {p.x + dx, p.y + dy};
            walk.push_back({p, colour});
        }
    };
    // The first five legs close a loop: right to (340, 200), down to (340, 230), left to (280,
    // 230), up to (280, 200) and back to (300, 200).
    go(1, 0, 40, 15);
    go(0, 1, 30, 4);
    go(-1, 0, 60, 2);
    go(0, -1, 30, 14);
    go(1, 0, 20, 0);
    // A jump without drawing; nine diagonal steps then end on (639, 479), the last pixel of the
    // screen. The walk has 189 points in all.
    p = {630, 470};
    go(1, 1, 9, 12);
    return walk;
}

// Plays the pen's walk one pixel and one update at a time into the model terminal, then compares
// the stack of images with the screen. The size and count limits keep the painter from passing by
// resending everything or by adding images without end.
TEST(TerminalKittyPatches, PatchesShowTheScreenExactlyAndDoNotPileUp)
{
    // Cells of 9 x 17 pixels and an image placed 4 pixels into its first cell: patches
    // stay on whole cells all the same.
    const PictureSpace space{80, 30, 9, 17, true};
    for (const PixelFit fit : {PixelFit{1, 1}, PixelFit{1, 2}}) {
        Screen s = test_drawing();
        const auto painter = make_kitty_patch_painter(false);
        painter->lay_out(space, fit);
        KittyTerminal terminal{space.cell_width, space.cell_height, {}};
        terminal.feed(painter->redraw_all(s));
        ASSERT_EQ(terminal.images.size(), 1u);
        const auto& first = terminal.images.begin()->second;
        // Taken from the first full image, before any patch arrives, because the patches lie on
        // whole cells and may reach beyond the picture.
        const IntRect image_area{first.at.x, first.at.y, first.at.x + fit.width(), first.at.y + fit.height()};
        std::size_t most_bytes = 0, most_images = 0;
        for (const auto& [p, colour] : pen_walk()) {
            if (Screen::on_screen(p.x, p.y)) s.set_pixel(p.x, p.y, colour);
            const std::string bytes = painter->update(s, s.take_changed_area());
            most_bytes = std::max(most_bytes, bytes.size());
            terminal.feed(bytes);
            most_images = std::max(most_images, terminal.images.size());
        }
        EXPECT_TRUE(images_match(terminal.shown(image_area), expected_half_cells(s, fit),
                                 "kitty-patches-" + std::to_string(fit.down)));
        // A pixel's patch is a cell's image: a few hundred bytes. Walking on within a
        // cell, or back over cells, replaces the patches there.
        EXPECT_LE(most_bytes, 400u);
        // 189 updates with fewer than 80 images held at any time means that patches on the same
        // cells replace each other.
        EXPECT_LT(most_images, 80u);
        // Leaving takes every image away.
        terminal.feed(painter->leave());
        EXPECT_TRUE(terminal.images.empty());
    }
}

// Each edit covers whole cells in whole six-row bands, inside the picture.
TEST(TerminalSixelPainter, EditsAreWholeBandsOfRealPixels)
{
    for (const PictureSpace space : {PictureSpace{80, 31, 8, 16, true}, PictureSpace{90, 30, 7, 17, true}}) {
        Screen s = test_drawing();
        const auto painter = make_sixel_painter(false);
        const PixelFit fit{1, 1};
        painter->lay_out(space, fit);
        const std::string first = painter->redraw_all(s);
        // Edits are positioned in cells, so the first image's cell serves as the zero point for
        // turning them into picture pixels.
        const IntPoint origin_cell = cursor_before(first, first.find("\x1bP"));
        RgbImage shown = blank_image({1, 2, 3});
        decode_sixel(first.substr(first.find("\x1bP")), shown, {0, 0});
        for (const auto& [p, colour] : pen_walk()) {
            if (Screen::on_screen(p.x, p.y)) s.set_pixel(p.x, p.y, colour);
            const std::string edit = painter->update(s, s.take_changed_area());
            // An update may have nothing to send; looking for an image in it would then fail.
            if (edit.empty()) continue;
            const IntPoint cell = cursor_before(edit, edit.find("\x1bP"));
            const IntPoint at{(cell.x - origin_cell.x) * space.cell_width, (cell.y - origin_cell.y) * space.cell_height};
            int width = 0, height = 0;
            // The size is read from the raster attributes, which the decoder skips.
            std::sscanf(edit.c_str() + edit.find('"'), "\"1;1;%d;%d", &width, &height);
            // The next checks belong together: an edit must be whole bands and also end on a cell
            // border or at the picture's end. With 16-pixel cells that takes 3 cells, 48 rows or 8
            // bands; with 17-pixel cells 6 cells, 102 rows or 17 bands.
            EXPECT_EQ(height % 6, 0) << "edit at " << at.x << "," << at.y;
            EXPECT_LE(at.y + height, fit.height());
            EXPECT_TRUE((at.y + height) % space.cell_height == 0 || at.y + height == fit.height());
            EXPECT_TRUE(width % space.cell_width == 0 || at.x + width == fit.width());
            decode_sixel(edit.substr(edit.find("\x1bP")), shown, at);
        }
        EXPECT_TRUE(within_one(shown, image_of(s), "sixel-painter"));
    }
}

// The first table checks where a view is put, the second when the pen has come close enough to a
// border for the view to move.
TEST(TerminalView, ZoomedViewsFollowThePenInsideTheScreen)
{
    struct Around {
        IntPoint centre;
        IntRect view;
    };
    // 80 x 46 is what 80 columns and 23 rows of half cells show. Around (320, 240) it starts at
    // 320 - 40 = 280 and 240 - 23 = 217. Near or beyond the screen's edge the view is pushed back
    // inside at full size, so its left is at most 640 - 80 = 560.
    for (const Around& c : std::vector<Around>{{{320, 240}, {280, 217, 360, 263}},
                                               {{0, 0}, {0, 0, 80, 46}},
                                               {{639, 479}, {560, 434, 640, 480}},
                                               {{-500, 900}, {0, 434, 80, 480}}})
        EXPECT_EQ(view_around(c.centre, 80, 46), c.view) << c.centre.x << "," << c.centre.y;

    struct Near {
        IntRect view;
        IntPoint pen;
        bool near;
    };
    // Nine pixels from the left or right border count as near, and so do five from the lower one.
    // A border that coincides with the screen's edge does not count, since the view cannot move
    // further that way.
    for (const Near& c : std::vector<Near>{{{280, 217, 360, 263}, {320, 240}, false},
                                           {{280, 217, 360, 263}, {289, 240}, true},
                                           {{280, 217, 360, 263}, {351, 240}, true},
                                           {{280, 217, 360, 263}, {320, 258}, true},
                                           {{0, 0, 80, 46}, {2, 2}, false},  // against the screen's edge
                                           {{560, 434, 640, 480}, {639, 479}, false}})
        EXPECT_EQ(pen_near_edge(c.view, c.pen), c.near) << c.pen.x << "," << c.pen.y;
}

// In these cases the status line appears when the view is zoomed or the picture is smaller than
// half size, and the row it takes is gone before the fit is chosen.
TEST(TerminalView, SmallTerminalsGetAStatusLineAndZoomOneToOne)
{
    const auto cells = make_cells_painter(CellColours::direct);
    const auto kitty = make_kitty_patch_painter(false);
    struct Case {
        const char* name;
        // A reference, so the painters created above must outlive the table.
        const TerminalPainter& painter;
        PictureSpace terminal;
        bool zoomed;
        bool status_line;
        PixelFit fit;
    };
    // For cells at 80 x 24, 23 rows remain, 46 output pixels high, and 480 / 46 = 10.4 gives 1/11.
    // For kitty zoomed at the same size, 23 rows of 16 pixels show 368 screen rows, from 240 - 184
    // = 56 to 424.
    const std::vector<Case> cases = {
        {"cells at 80 x 24", *cells, {80, 24, 8, 16, true}, false, true, {1, 11}},
        {"cells at 320 x 120: half size", *cells, {320, 120, 8, 16, true}, false, false, {1, 2}},
        {"cells at 80 x 24, zoomed", *cells, {80, 24, 8, 16, true}, true, true, {1, 1, {280, 217, 360, 263}}},
        {"kitty at 80 x 24: half size", *kitty, {80, 24, 8, 16, true}, false, false, {1, 2}},
        {"kitty at 80 x 24, zoomed", *kitty, {80, 24, 8, 16, true}, true, true, {1, 1, {0, 56, 640, 424}}},
        {"kitty at 40 x 12: below half", *kitty, {40, 12, 8, 16, true}, false, true, {1, 3}},
        {"kitty twice as large, zoomed", *kitty, {170, 62, 8, 16, true}, true, true, {2, 1, {0, 0, 640, 480}}},
    };
    for (const Case& c : cases) {
        const TerminalView view = choose_view(c.painter, c.terminal, c.zoomed, {320, 240});
        EXPECT_EQ(view.status_line, c.status_line) << c.name;
        EXPECT_EQ(view.space.rows, c.terminal.rows - (c.status_line ? 1 : 0)) << c.name;
        EXPECT_EQ(view.fit.up, c.fit.up) << c.name;
        EXPECT_EQ(view.fit.down, c.fit.down) << c.name;
        EXPECT_EQ(view.fit.view, c.fit.view) << c.name;
    }
}

TEST(TerminalView, TheStatusLineIsTheTerminalsOwnTextCutToTheRow)
{
    EXPECT_EQ(status_text(false, {}, ""), "Ctrl+F11 zoom \u00b7 Esc ends");
    // The view's right and lower bounds are exclusive but the text names the last pixel shown, so
    // 360 and 263 appear as 359 and 262.
    EXPECT_EQ(status_text(true, {280, 217, 360, 263}, "saved korvestan-001.png"),
              "Ctrl+F11 zoom \u00b7 Esc ends \u00b7 x 280-359 y 217-262 of 640 x 480 \u00b7 saved korvestan-001.png");
    struct Printable {
        const char* name;
        std::string text, printable;
    };
    // Control characters are removed, while the printable rest of their sequences stays as text.
    // The overlong forms both spell ESC, 0x1B, in two and three bytes. Literals are split after
    // some hex escapes because a following b or 2 would otherwise be read as another hex digit.
    for (const Printable& c : std::vector<Printable>{
             {"plain and UTF-8", "saved caf\u00e9.png", "saved caf\u00e9.png"},
             {"C0 controls and DEL", "a\x1b]0;title\x07" "b\x7f\r\n", "a]0;titleb"},
             {"C1 controls, which some terminals take as CSI", "a\xc2\x9b" "2Jb", "a2Jb"},
             {"a lone 8-bit CSI and broken UTF-8", "a\x9b" "2J\xe2\x96" "b", "a2Jb"},
             {"overlong forms", "a\xc0\x9b\xe0\x80\x9b" "b", "ab"}})
        EXPECT_EQ(printable_text(c.text), c.printable) << c.name;
    // Where the terminal's characters are not UTF-8: ASCII only.
    EXPECT_EQ(status_text(true, {280, 217, 360, 263}, "saved", false),
              "Ctrl+F11 zoom - Esc ends - x 280-359 y 217-262 of 640 x 480 - saved");
    // Each character becomes one question mark however many bytes it has: the three replaced here
    // take two, three and four.
    EXPECT_EQ(ascii_text("saved caf\u00e9 \u2014 \U0001F600.png"), "saved caf? ? ?.png");

    VirtualTerminal terminal(12, 3);
    terminal.feed(status_line_bytes("Ctrl+F11 zoom \u00b7 Esc ends", 2, 12));
    std::string row;
    for (int column = 0; column < 12; ++column) {
        const std::uint32_t c = terminal.cell(column, 2).chars[0];
        // Unwritten cells hold 0 and are turned into spaces, so the whole row can be compared as a
        // string.
        row += c == 0 ? ' ' : c == 0xB7 ? '.' : static_cast<char>(c);
    }
    // Eleven characters fit into twelve columns. A character in the last column of the bottom row
    // can make a terminal wrap and scroll the picture.
    EXPECT_EQ(row, "Ctrl+F11 zo ");  // never the last column
}

// A zoomed view in cells: one screen pixel a half cell.
TEST(TerminalCells, AZoomedViewShowsItsPartOfTheScreenOneToOne)
{
    const Screen s = test_drawing();
    // The view spans x 460 to 539 and y 317 to 362, so it holds blue ground, the black line, the
    // white dot and a piece of the diagonal.
    const PixelFit fit{1, 1, view_around({500, 340}, 80, 46)};
    VirtualTerminal terminal(80, 24);
    // One row fewer than the terminal has, as when a status line is shown; 23 rows give the 46
    // output pixels of the view.
    CellCanvas canvas(80, 23, CellColours::direct, fit);
    terminal.feed(canvas.redraw(s));
    RgbImage crop;
    crop.width = fit.view.width();
    crop.height = fit.view.height();
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) crop.pixels.push_back(s.palette[s.pixel(fit.view.left + x, fit.view.top + y)]);
    EXPECT_TRUE(images_match(half_cells_shown(terminal, canvas), crop, "cells-zoomed"));
}

}  // namespace
