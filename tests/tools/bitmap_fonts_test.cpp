#include "bitmap_font_sources.h"
#include "core/bitmap_fonts.h"
#include "freetype_font.h"
#include "png_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvestan {
namespace {

using Rows = std::vector<std::uint8_t>;

// ---- the built-in fonts as generated from the real font files ---------------------

template <std::size_t N>
bool is_blank(const std::uint8_t (&rows)[N])
{
    return std::all_of(std::begin(rows), std::end(rows), [](std::uint8_t row) { return row == 0; });
}

template <std::size_t N>
std::pair<int, int> inked_rows(const std::uint8_t (&rows)[N])
{
    int top = -1, bottom = -1;
    for (int y = 0; y < static_cast<int>(N); ++y) {
        if (rows[y] == 0) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    return {top, bottom};
}

int inked_pixels(std::uint8_t row) { return std::popcount(row); }

// A plain char may be signed; the fonts are indexed by the code's unsigned value.
constexpr int code(char c) { return static_cast<unsigned char>(c); }

TEST(BuiltInFonts, LeaveCodeZeroAndSpaceBlank)
{
    EXPECT_TRUE(is_blank(font_8x8[0]));
    EXPECT_TRUE(is_blank(font_8x8[code(' ')]));
    EXPECT_TRUE(is_blank(font_8x16[0]));
    EXPECT_TRUE(is_blank(font_8x16[code(' ')]));
}

TEST(BuiltInFonts, HaveTheLettersAndDigits)
{
    for (char c : {'A', 'Z', 'a', 'z', '0', '9', '*'}) {
        EXPECT_FALSE(is_blank(font_8x8[code(c)])) << c;
        EXPECT_FALSE(is_blank(font_8x16[code(c)])) << c;
    }
}

// An 'L' shows a mirrored or upside-down conversion: its upright is at the left
// and its foot, the widest row, at the bottom.
TEST(BuiltInFonts, DrawLettersTheRightWayRound)
{
    auto check = [](const auto& rows, const char* font) {
        auto [top, bottom] = inked_rows(rows);
        ASSERT_GE(top, 0) << font;
        EXPECT_EQ(rows[top] & 0x0F, 0) << font << ": the top of the 'L' is not at the left";
        EXPECT_GT(inked_pixels(rows[bottom]), inked_pixels(rows[top])) << font << ": the foot is not at the bottom";
    };
    check(font_8x8[code('L')], "8x8");
    check(font_8x16[code('L')], "8x16");
}

TEST(BuiltInFonts, PlaceDescendersBelowTheBaseline)
{
    EXPECT_GT(inked_rows(font_8x8[code('p')]).second, inked_rows(font_8x8[code('A')]).second);
    EXPECT_GT(inked_rows(font_8x16[code('p')]).second, inked_rows(font_8x16[code('A')]).second);
}

TEST(BuiltInFonts, TallFontReachesTheMiddleRowsAndTheBoxDrawingCharacters)
{
    EXPECT_NE(font_8x16[code('|')][7], 0);
    EXPECT_NE(font_8x16[code('|')][8], 0);
    EXPECT_NE(font_8x16[code('l')][8], 0);
    for (int box : {0xB3, 0xC4, 0xDA, 0xDB}) EXPECT_FALSE(is_blank(font_8x16[box])) << box;
}

// ---- reading font files through FreeType -------------------------------------------

const std::string font_8x8_file = FONT_8X8;
const std::string font_8x16_file = FONT_8X16;

// Glyphs of the fonts the built-in tables come from, as they are known to look.
TEST(BitmapFontFile, ReadsTheGlyphsOfTheCompressedFontsTheTablesComeFrom)
{
    struct Case {
        const std::string& path;
        int rows;
        char32_t c;
        Rows cell;
    };
    const Case cases[] = {
        {font_8x8_file, 8, 'L', {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7E, 0x00}},
        {font_8x8_file, 8, 'p', {0x00, 0x00, 0x7E, 0x41, 0x41, 0x41, 0x7E, 0x40}},
        {font_8x16_file, 16, 'A', {0, 0, 0x7C, 0xC6, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}},
        {font_8x16_file, 16, 'p', {0, 0, 0, 0, 0, 0xFC, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xFC, 0xC0, 0xC0, 0xC0, 0}},
        {font_8x16_file, 16, 0x250C, {0, 0, 0, 0, 0, 0, 0, 0x1F, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
        {font_8x16_file, 16, 0x2588, Rows(16, 0xFF)},
    };
    for (const Case& c : cases) {
        std::string error;
        auto font = read_bitmap_font(c.path, c.rows, error);
        ASSERT_TRUE(font) << error;
        EXPECT_EQ(font->rows, c.rows);
        ASSERT_TRUE(font->glyphs.contains(c.c)) << c.path << ": U+" << std::hex << unsigned(c.c);
        EXPECT_EQ(font->glyphs.at(c.c), c.cell) << c.path << ": U+" << std::hex << unsigned(c.c);
    }
}

struct BdfGlyph {
    char32_t code;
    int left, right, ascent, descent;
    std::vector<std::string> rows;  // '#' inked, one string per pixel row
};

// An 8x8 font: ascent 6, descent 2. 'L' stands on the baseline one column in, 'p'
// descends, 'é' sits outside ASCII.
const std::vector<BdfGlyph> bdf_glyphs = {
    {'L', 1, 6, 6, 0, {"#....", "#....", "#....", "#....", "#....", "#####"}},
    {'p', 0, 4, 4, 2, {"###.", "#..#", "#..#", "###.", "#...", "#..."}},
    {0xE9, 2, 8, 6, 1, {"....#.", "...#..", "......", ".####.", "#....#", "######", "#....."}},
};
const std::map<char32_t, Rows> bdf_cells = {
    {'L', {0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00, 0x00}},
    {'p', {0x00, 0x00, 0xE0, 0x90, 0x90, 0xE0, 0x80, 0x80}},
    {0xE9, {0x02, 0x04, 0x00, 0x1E, 0x21, 0x3F, 0x20, 0x00}},
};

// A font in the text form of the bitmap font format, which FreeType reads as well.
struct BdfFixture {
    std::string registry = "ISO8859";
    std::string encoding = "1";
    int font_ascent = 6;
    std::vector<BdfGlyph> glyphs = bdf_glyphs;

    std::string text() const
    {
        std::string out = "STARTFONT 2.1\nFONT -fixture-test-medium-r-normal--8-80-75-75-c-80-" + registry + "-" +
                          encoding + "\nSIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 -2\nSTARTPROPERTIES 4\n";
        out += "FONT_ASCENT " + std::to_string(font_ascent) + "\nFONT_DESCENT " + std::to_string(8 - font_ascent) +
               "\n";
        out += "CHARSET_REGISTRY \"" + registry + "\"\nCHARSET_ENCODING \"" + encoding + "\"\nENDPROPERTIES\n";
        out += "CHARS " + std::to_string(glyphs.size()) + "\n";
        for (const BdfGlyph& g : glyphs) {
            out += "STARTCHAR c" + std::to_string(g.code) + "\nENCODING " + std::to_string(g.code) +
                   "\nSWIDTH 500 0\nDWIDTH 8 0\n";
            out += "BBX " + std::to_string(g.right - g.left) + " " + std::to_string(g.ascent + g.descent) + " " +
                   std::to_string(g.left) + " " + std::to_string(-g.descent) + "\nBITMAP\n";
            for (const std::string& row : g.rows) {
                unsigned bits = 0;
                for (std::size_t x = 0; x < row.size(); ++x)
                    if (row[x] == '#') bits |= 0x80u >> x;
                char hex_row[8];
                std::snprintf(hex_row, sizeof hex_row, "%02X\n", bits);
                out += hex_row;
            }
            out += "ENDCHAR\n";
        }
        return out + "ENDFONT\n";
    }
};

// Each test case its own file, as the tests may run at once.
std::string write_font_file(const std::string& name, const std::string& contents)
{
    std::string path = testing::test_output_path("bitmap-font-" + name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
}

std::optional<UnicodeBitmapFont> read_bdf(const std::string& name, const std::string& text, std::string& error)
{
    return read_bitmap_font(write_font_file(name + ".bdf", text), 8, error);
}

TEST(BitmapFontFile, PlacesGlyphsInTheCellByTheirBoxAndTheFontsAscent)
{
    std::string error;
    auto font = read_bdf("placed", BdfFixture{}.text(), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->rows, 8);
    EXPECT_EQ(font->glyphs, bdf_cells);
}

// Characters the font lacks are simply not there; the code page step leaves them blank.
TEST(BitmapFontFile, KeepsOnlyCharactersItsEncodingSharesWithUnicode)
{
    BdfFixture ascii;
    ascii.registry = "ISO646.1991";
    ascii.encoding = "IRV";
    ascii.glyphs.pop_back();
    std::string error;
    auto font = read_bdf("ascii", ascii.text(), error);
    ASSERT_TRUE(font) << error;
    EXPECT_TRUE(font->glyphs.contains('L'));
    EXPECT_FALSE(font->glyphs.contains(0xE9));
    EXPECT_FALSE(font->glyphs.contains('A'));

    BdfFixture unicode;
    unicode.registry = "ISO10646";
    unicode.glyphs.push_back({0x2500, 0, 8, 3, -2, {"########"}});
    font = read_bdf("unicode", unicode.text(), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyphs.at(0x2500), Rows({0, 0, 0, 0xFF, 0, 0, 0, 0}));
}

TEST(BitmapFontFile, NamesTheFileAndTheFaultOfAFontItCannotUse)
{
    auto changed = [](auto change) {
        BdfFixture f;
        change(f);
        return f.text();
    };
    const std::string good = BdfFixture{}.text();
    std::string gzip_cut_short;
    {
        std::ifstream in(font_8x8_file, std::ios::binary);
        gzip_cut_short.assign(std::istreambuf_iterator<char>(in), {});
        gzip_cut_short.resize(gzip_cut_short.size() - 10);
    }
    struct Case {
        std::string_view name;
        std::string contents;
        std::string_view says;
    };
    const Case cases[] = {
        {"empty", "", "cannot read the font"},
        {"not a font", "just some text\n", "cannot read the font"},
        {"cut in its properties", good.substr(0, 150), "cannot read the font"},
        {"cut in a glyph", good.substr(0, good.find("ENDCHAR") - 3), "cannot read the font"},
        {"cut before its end", good.substr(0, good.size() - 8), "cannot read the font"},
        {"compressed, cut short", gzip_cut_short, "cannot read the font"},
        {"encoding not of Unicode", changed([](BdfFixture& f) { f.registry = "KOI8", f.encoding = "R"; }),
         "not a part of Unicode"},
        {"glyph above the cell", changed([](BdfFixture& f) { f.font_ascent = 5; }), "does not fit an 8x8 cell"},
        {"glyph right of the cell", changed([](BdfFixture& f) { f.glyphs[0].left = 4, f.glyphs[0].right = 9; }),
         "does not fit an 8x8 cell"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = write_font_file("damaged-" + std::to_string(index++), c.contents);
        std::string error;
        EXPECT_FALSE(read_bitmap_font(path, 8, error)) << c.name;
        EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }

    const std::string absent = testing::test_output_path("bitmap-font-absent.pcf.gz");
    std::remove(absent.c_str());
    std::string error;
    EXPECT_FALSE(read_bitmap_font(absent, 8, error));
    EXPECT_NE(error.find("cannot read the font " + absent), std::string::npos) << error;
}

// ---- from Unicode to code page 437 --------------------------------------------------

TEST(Cp437Font, TakesEachCodesCharacterAndLeavesTheRestBlank)
{
    UnicodeBitmapFont font;
    font.rows = 8;
    for (char32_t c : {char32_t{'A'}, char32_t{0x2500}, char32_t{0x263A}, char32_t{0x2302}, char32_t{0},
                       char32_t{' '}, char32_t{0xE9}, char32_t{0x00A0}})
        font.glyphs[c] = Rows(8, static_cast<std::uint8_t>(c | 1));
    std::string error;
    auto result = cp437_font<8>(font, error);
    ASSERT_TRUE(result) << error;

    struct Case {
        int code;
        std::uint8_t row;  // what every row holds
    };
    for (const Case& c : {Case{'A', 'A'}, Case{0xC4, 0x01}, Case{0x01, 0x3B}, Case{0x7F, 0x03}, Case{0x82, 0xE9},
                          Case{0xFF, 0xA1}, Case{0, 0}, Case{' ', 0}, Case{'B', 0}, Case{0x02, 0}}) {
        for (int row = 0; row < 8; ++row) EXPECT_EQ((*result)[c.code][row], c.row) << "code " << c.code;
    }
}

TEST(Cp437Font, DrawsDoubleBoxLinesWithTheSingleLineGlyphOfTheSameArms)
{
    UnicodeBitmapFont font;
    font.rows = 8;
    for (char32_t c : {0x2500, 0x2502, 0x250C, 0x253C, 0x2550, 0x2551, 0x2552, 0x2554, 0x256C, 0x256B})
        font.glyphs[c] = Rows(8, static_cast<std::uint8_t>(c));
    font.glyphs[0x2588] = Rows(8, 0xFF);
    draw_double_box_lines_single(font);

    struct Case {
        char32_t c;
        std::uint8_t row;  // what every row holds
    };
    for (const Case& c : {Case{0x2550, 0x00}, Case{0x2551, 0x02}, Case{0x2552, 0x0C}, Case{0x2554, 0x0C},
                          Case{0x256B, 0x3C}, Case{0x256C, 0x3C}, Case{0x2500, 0x00}, Case{0x2588, 0xFF}})
        EXPECT_EQ(font.glyphs.at(c.c), Rows(8, c.row)) << std::hex << unsigned(c.c);
    EXPECT_FALSE(font.glyphs.contains(0x2553)) << "a character the font lacks stays absent";
}

TEST(Cp437Font, RejectsAFontOfOtherHeight)
{
    UnicodeBitmapFont font;
    font.rows = 8;
    font.glyphs['A'] = Rows(8, 1);
    std::string error;
    EXPECT_FALSE(cp437_font<16>(font, error));
    font.rows = 16;
    EXPECT_FALSE(cp437_font<16>(font, error)) << "a glyph of 8 rows in a font of 16";
}

}  // namespace
}  // namespace korvestan
