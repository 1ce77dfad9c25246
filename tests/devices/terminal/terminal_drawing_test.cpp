// The terminal device's pure drawing: the fit, the shrinking that keeps lines, and the
// kitty, sixel and cell encodings read back to pixels and compared with the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <string>
#include <vterm.h>
#include <zlib.h>

#include "core/screen.h"
#include "devices/terminal/terminal_cells.h"
#include "devices/terminal/terminal_fit.h"
#include "devices/terminal/terminal_kitty.h"
#include "devices/terminal/terminal_sixel.h"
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
    Screen s;
    const auto line = [&](IntPoint a, IntPoint b, std::uint8_t colour) {
        for_each_line_point(a, b, [&](int x, int y) { s.set_pixel(x, y, colour); });
    };
    for (int y = 300; y < 400; ++y)
        for (int x = 400; x < 600; ++x) s.set_pixel(x, y, 1);
    line({10, 10}, {630, 10}, 15);
    line({13, 20}, {13, 470}, 14);
    line({20, 30}, {600, 460}, 12);
    line({401, 350}, {598, 351}, 0);
    for (int c = 1; c < 16; ++c) s.set_pixel(30 + c * 23, 200 + c, static_cast<std::uint8_t>(c));
    s.set_pixel(501, 333, 15);
    s.take_changed_area();
    return s;
}

TEST(TerminalFit, LargestWholeScaleOrSmallestShrinking)
{
    struct Case {
        int width, height, up, down;
    };
    for (const Case& c : std::vector<Case>{{640, 480, 1, 1}, {1280, 960, 2, 1}, {1919, 2000, 2, 1},
                                           {3000, 1000, 2, 1}, {639, 480, 1, 2}, {320, 240, 1, 2},
                                           {200, 140, 1, 4}, {1, 1, 1, 640}, {0, 0, 1, 640}}) {
        const PixelFit fit = fit_into(c.width, c.height);
        EXPECT_EQ(fit.up, c.up) << c.width << "x" << c.height;
        EXPECT_EQ(fit.down, c.down) << c.width << "x" << c.height;
        EXPECT_LE(fit.width(), std::max(c.width, 1));
        EXPECT_LE(fit.height(), std::max(c.height, 1));
    }
}

TEST(TerminalFit, AShrunkBlockShowsItsMostVisibleColour)
{
    struct Case {
        const char* name;
        std::vector<std::pair<IntPoint, std::uint8_t>> pixels;  // on a 4 x 4 block of `ground`
        std::uint8_t ground;
        std::uint8_t shown;
    };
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
    for (int down : {2, 3, 4, 7}) {
        const PixelFit fit{1, down};
        for (int y = 0; y < Screen::height; ++y)
            for (int x = 0; x < Screen::width; ++x) {
                const std::uint8_t c = s.pixel(x, y);
                const bool on_blue = x >= 400 && x < 600 && y >= 300 && y < 400;
                if (c == (on_blue ? 1 : 0)) continue;
                EXPECT_NE(fit.colour_at(s, x / down, y / down), on_blue ? 1 : 0)
                    << "pixel " << x << "," << y << " vanished at 1/" << down;
            }
    }
}

// ---- cells, read back by a terminal emulator library ----

struct VirtualTerminal {
    VirtualTerminal(int columns, int rows) : vt(vterm_new(rows, columns)), columns(columns), rows(rows)
    {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~VirtualTerminal() { vterm_free(vt); }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int column, int row) const
    {
        VTermScreenCell c;
        vterm_screen_get_cell(screen, {row, column}, &c);
        return c;
    }

    VTerm* vt;
    VTermScreen* screen;
    int columns, rows;
};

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
    image.height = canvas.fit().height() + 1;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int row = 0; row * 2 < canvas.fit().height(); ++row)
        for (int column = 0; column < image.width; ++column) {
            const VTermScreenCell c = t.cell(canvas.first_column() + column, canvas.first_row() + row);
            const Rgb background = rgb_of(t.screen, c.bg);
            const bool half_block = c.chars[0] == 0x2580;
            EXPECT_TRUE(half_block || c.chars[0] == ' ') << "cell " << column << "," << row;
            image.at(column, row * 2) = half_block ? rgb_of(t.screen, c.fg) : background;
            image.at(column, row * 2 + 1) = background;
        }
    image.height -= 1;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    return image;
}

TEST(TerminalCells, ATerminalShowsTheShrunkScreenAndLaterOnlyChangedCells)
{
    Screen s = test_drawing();
    VirtualTerminal terminal(200, 70);
    CellCanvas canvas(200, 70, CellColours::direct);
    ASSERT_EQ(canvas.fit().down, 4);
    terminal.feed(canvas.redraw(s));
    EXPECT_TRUE(images_match(half_cells_shown(terminal, canvas), expected_half_cells(s, canvas.fit()), "cells-first"));

    // The pen moves one pixel: a cell or two are written again, no more.
    s.set_pixel(320, 240, 15);
    const std::string update = canvas.update(s, s.take_changed_area());
    EXPECT_LT(update.size(), 80u);
    terminal.feed(update);
    EXPECT_TRUE(images_match(half_cells_shown(terminal, canvas), expected_half_cells(s, canvas.fit()), "cells-update"));
    // Nothing changed: nothing written.
    EXPECT_EQ(canvas.update(s, {0, 0, 640, 480}), "");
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
    for (const Case& c : std::vector<Case>{{{0, 0, 0}, 16}, {{255, 255, 255}, 231}, {{0, 0, 170}, 19},
                                           {{170, 85, 0}, 130}, {{85, 85, 85}, 240}, {{85, 255, 255}, 87}})
        EXPECT_EQ(xterm_256_index_of(c.colour), c.index) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);

    // Through a terminal: each of the 16 colours as a solid cell, in either palette.
    for (CellColours colours : {CellColours::indexed_256, CellColours::ansi_16}) {
        Screen s;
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
    std::size_t i = sixel.find('q');
    ASSERT_NE(i, std::string::npos);
    ++i;
    int x = 0, band = 0, colour = 0;
    const auto number = [&]() {
        int n = 0;
        while (i < sixel.size() && std::isdigit(static_cast<unsigned char>(sixel[i]))) n = n * 10 + (sixel[i++] - '0');
        return n;
    };
    while (i < sixel.size() && sixel[i] != '\x1b') {
        const char c = sixel[i];
        if (c == '"') {
            ++i;
            for (int k = 0; k < 4; ++k) {
                number();
                if (sixel[i] == ';') ++i;
            }
        } else if (c == '#') {
            ++i;
            colour = number();
            if (sixel[i] == ';') {
                ++i;
                EXPECT_EQ(number(), 2);  // RGB in percent
                int p[3];
                for (int& v : p) {
                    ++i;
                    v = number();
                }
                registers[colour] = {static_cast<std::uint8_t>((p[0] * 255 + 50) / 100),
                                     static_cast<std::uint8_t>((p[1] * 255 + 50) / 100),
                                     static_cast<std::uint8_t>((p[2] * 255 + 50) / 100)};
            }
        } else if (c == '$') {
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            ++band;
            ++i;
        } else {
            int repeat = 1;
            if (c == '!') {
                ++i;
                repeat = number();
            }
            const int bits = sixel[i++] - '?';
            ASSERT_TRUE(bits >= 0 && bits < 64) << "at " << i;
            for (int k = 0; k < repeat; ++k, ++x)
                for (int r = 0; r < 6; ++r)
                    if (bits & (1 << r)) {
                        const int px = origin.x + x, py = origin.y + band * 6 + r;
                        if (px < image.width && py < image.height) image.at(px, py) = registers.at(colour);
                    }
        }
    }
}

::testing::AssertionResult within_one(const RgbImage& actual, const RgbImage& expected, const std::string& name)
{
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
    RgbImage shown = blank_image({1, 2, 3});
    decode_sixel(sixel_image(s, fit, {0, 0, 640, 480}), shown, {0, 0});
    EXPECT_TRUE(within_one(shown, image_of(s), "sixel-first"));

    // An area 5 pixels tall (less than a band) and one that starts mid-band.
    for (const IntRect area : {IntRect{16, 8, 40, 13}, IntRect{300, 229, 341, 251}}) {
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) s.set_pixel(x, y, static_cast<std::uint8_t>((x + y) % 16));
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
    decode_sixel(sixel_image(s, fit, {0, 0, 1280, 960}), shown, {0, 0});
    EXPECT_TRUE(within_one(shown, expected_half_cells(s, fit), "sixel-scaled"));
}

// ---- kitty, read back from its commands ----

struct KittyCommand {
    std::map<std::string, std::string> keys;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> from_base64(const std::string& text)
{
    std::vector<std::uint8_t> out;
    int bits = 0, value = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || !at) continue;
        value = value << 6 | static_cast<int>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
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
        const std::string body = bytes.substr(at + 3, end - at - 3);
        at = end;
        const std::size_t semicolon = body.find(';');
        std::map<std::string, std::string> keys;
        std::string control = body.substr(0, semicolon);
        for (std::size_t k = 0; k < control.size();) {
            std::size_t comma = control.find(',', k);
            if (comma == std::string::npos) comma = control.size();
            const std::string pair = control.substr(k, comma - k);
            keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
            k = comma + 1;
        }
        if (!continuing) commands.push_back({keys, {}});
        else
            for (const auto& [k, v] : keys) commands.back().keys[k] = v;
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
    ASSERT_EQ(commands.size(), 1u);
    const KittyCommand& image = commands[0];
    EXPECT_EQ(image.keys.at("a"), "T");
    EXPECT_EQ(image.keys.at("f"), "100");
    EXPECT_EQ(image.keys.at("i"), "7");
    EXPECT_EQ(image.keys.at("X"), "4");
    EXPECT_EQ(image.keys.at("q"), "2");
    const std::string path = test_output_path("kitty-first.png");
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
        EXPECT_EQ(e.keys.at("a"), "f");
        EXPECT_EQ(e.keys.at("r"), "1");
        EXPECT_EQ(e.keys.at("f"), "24");
        ASSERT_EQ(std::stoi(e.keys.at("x")), area.left);
        ASSERT_EQ(std::stoi(e.keys.at("y")), area.top);
        const int width = std::stoi(e.keys.at("s")), height = std::stoi(e.keys.at("v"));
        ASSERT_EQ(width, area.width());
        ASSERT_EQ(height, area.height());
        std::vector<std::uint8_t> rgb = e.payload;
        if (e.keys.count("o")) {
            uLongf size = static_cast<uLongf>(width) * height * 3;
            rgb.assign(size, 0);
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
