/*
 * Checks the path from Hershey stroke text to the program's own font: parse_jhf turns text into
 * glyph records, and stroked_font_from_hershey shifts and packs them into one font with a shared
 * point list. The first tests feed both steps a small hand-made fixture, whose decoded form is the
 * expected parse result and then the converter's input. RomanTriplex runs the same two steps once
 * on a real font file and keeps the result in static members for its tests. Those check the
 * character range, the vertical measures, the room on screen and a write and read back.
 */
#include "hershey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvestan {
namespace {

// Three records: bounds only; a stroke, a pen-up and a second stroke; and the same
// with a descender, wrapped over three lines, once between the two halves of a pair.
constexpr std::string_view fixture =
    "  100  1JZ\n"
    "  101  6MWRFRT RNTVT\n"
    "  102  6MWRFR\n"
    "^ RN\n"
    "TVT\n";

// Each letter stands for its distance from 'R', so "JZ" is bounds -8 and 8, and "RF" is the point
// (0, -12). The flag is true where a line is drawn to the point, false where the pen moves there
// lifted. The pen-up pair " R" leaves no vertex; it clears the flag of the next one, here (-4, 2).
std::vector<HersheyGlyph> fixture_glyphs()
{
    return {
        {100, -8, 8, {}},
        {101, -5, 5, {{0, -12, false}, {0, 2, true}, {-4, 2, false}, {4, 2, true}}},
        {102, -5, 5, {{0, -12, false}, {0, 12, true}, {-4, 2, false}, {4, 2, true}}},
    };
}

TEST(HersheyParse, ReadsRecordsWrappedOrNot)
{
    std::string error;
    auto glyphs = parse_jhf(fixture, error);
    ASSERT_TRUE(glyphs) << error;
    EXPECT_EQ(*glyphs, fixture_glyphs());
}

TEST(HersheyParse, ReadsTheSameWithCarriageReturnsAndBlankLines)
{
    std::string text;
    // Record 102 breaks inside pairs, so this also puts a carriage return between two halves,
    // where it must not be taken for a coordinate.
    for (char c : fixture) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text = "\r\n" + text + "\n\n";
    std::string error;
    auto glyphs = parse_jhf(text, error);
    ASSERT_TRUE(glyphs) << error;
    EXPECT_EQ(*glyphs, fixture_glyphs());
}

TEST(HersheyParse, LiftsThePenForRepeatedAndTrailingPenUps)
{
    std::string error;
    // The count of 8 takes in the bounds and all four pen-ups. Two pen-ups in a row act as one,
    // and the last has no point to act on, so three vertices remain, none of them drawn to.
    auto glyphs = parse_jhf("    7  8MWRF R RRT RNT R\n", error);
    ASSERT_TRUE(glyphs) << error;
    ASSERT_EQ(glyphs->size(), 1u);
    const std::vector<HersheyVertex> expected = {{0, -12, false}, {0, 2, false}, {-4, 2, false}};
    EXPECT_EQ((*glyphs)[0].vertices, expected);
}

TEST(HersheyParse, RejectsDamagedRecords)
{
    struct Case {
        std::string_view name;
        std::string_view text;
    };
    // The count includes the bounds pair: "3JZRF" promises three pairs and holds two, "2JZRFRT"
    // promises two and holds three. The last case shows that one good record does not save the
    // text after it.
    const Case cases[] = {
        {"fewer pairs than counted", "  100  3JZRF\n"},
        {"odd coordinate left over", "  100  2JZR"},
        {"more pairs than counted", "  100  2JZRFRT\n"},
        {"letter in the glyph number", "  1x0  1JZ\n"},
        {"blank glyph number", "       1JZ\n"},
        {"zero vertex count", "  100  0\n"},
        {"record cut in its count", "  100 \n"},
        {"control character as a coordinate", "  100  2JZR\tF\n"},
        {"good record then garbage", "  100  1JZ\nhello\n"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so that a message left by an earlier one cannot pass for
        // this one's.
        std::string error;
        EXPECT_FALSE(parse_jhf(c.text, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// Cap line at -12 and baseline at 9, which makes the cap height 9 + 12 = 21.
HersheyLayout fixture_layout() { return {'A', 'C', -12, 9}; }

TEST(HersheyConvert, MeasuresFromTheLeftBoundAndTheCapLine)
{
    std::string error;
    auto font = stroked_font_from_hershey(fixture_glyphs(), fixture_layout(), error);
    ASSERT_TRUE(font) << error;

    StrokedFont expected;
    expected.first_char = 'A';
    expected.cap_height = 21;
    expected.descent = 3;  // the 'C' descends to 12 below the cap line's -12 = 24, the baseline is 21
    // Advance, first point, point count. The advance is right minus left, 8 + 8 = 16 for 'A'.
    // Points move by the left bound and the cap line: (-4, 2) in 'B' becomes (-4 + 5, 2 + 12) =
    // (1, 14).
    expected.glyphs = {{16, 0, 0}, {10, 0, 4}, {10, 4, 4}};
    expected.points = {{5, 0, false}, {5, 14, true}, {1, 14, false}, {9, 14, true},
                       {5, 0, false}, {5, 24, true}, {1, 14, false}, {9, 14, true}};
    EXPECT_EQ(*font, expected);
}

TEST(HersheyConvert, LeavesOutRecordsAfterTheLastCharacter)
{
    std::string error;
    auto font = stroked_font_from_hershey(fixture_glyphs(), {'A', 'B', -12, 9}, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyphs.size(), 2u);
    EXPECT_EQ(font->points.size(), 4u);
    // Without 'C' the lowest point is at 14, above the baseline at 21; descent stops at 0 and does
    // not become -7.
    EXPECT_EQ(font->descent, 0);
}

TEST(HersheyConvert, RejectsWhatTheFontFileCannotHold)
{
    struct Case {
        std::string_view name;
        std::vector<HersheyGlyph> glyphs;
        HersheyLayout layout;
    };
    std::vector<HersheyGlyph> backwards = fixture_glyphs();
    // The advance would come out as -8 - 8 = -16.
    std::swap(backwards[0].left, backwards[0].right);
    // With the cap line at -120 the lowest point lies 12 + 120 = 132 below it. The range 254 to
    // 256 asks for three characters and gets three records, so the count is right and the refusal
    // must come from the character code.
    const Case cases[] = {
        {"fewer records than characters", fixture_glyphs(), {'A', 'D', -12, 9}},
        {"right bound left of the left", backwards, fixture_layout()},
        {"point too far below the cap line", fixture_glyphs(), {'A', 'C', -120, 9}},
        {"baseline above the cap line", fixture_glyphs(), {'A', 'C', 9, -12}},
        {"characters past 255", fixture_glyphs(), {254, 256, -12, 9}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(stroked_font_from_hershey(c.glyphs, c.layout, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// The title is drawn in this font from x = 423 to the screen's right edge, 639.
class RomanTriplex : public testing::Test {
protected:
    // A failed assertion returns from here with the font still empty; SetUp then stops each test
    // before it looks up a glyph that is not there.
    static void SetUpTestSuite()
    {
        std::ifstream file(HERSHEY_TRIPLEX, std::ios::binary);
        ASSERT_TRUE(file) << HERSHEY_TRIPLEX;
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::string error;
        auto glyphs = parse_jhf(text, error);
        ASSERT_TRUE(glyphs) << error;
        record_count = glyphs->size();
        auto converted = stroked_font_from_hershey(*glyphs, HersheyLayout{}, error);
        ASSERT_TRUE(converted) << error;
        font = *converted;
    }

    void SetUp() override { ASSERT_EQ(font.glyphs.size(), 95u) << "the font did not load"; }

    // Sums advances, not drawn extents. Every character must be in the font, since the looked-up
    // glyph is used without a null check.
    static int width_of(std::string_view text)
    {
        int width = 0;
        for (char c : text) width += font.glyph(static_cast<unsigned char>(c))->advance;
        return width;
    }

    // Gives the smallest y first, which is the top because y grows downwards from the cap line.
    // The glyph needs at least one point: for a space the range is empty and the returned
    // iterators would not point into it.
    static std::pair<int, int> vertical_extent(char c)
    {
        const StrokedGlyph* glyph = font.glyph(static_cast<unsigned char>(c));
        auto begin = font.points.begin() + glyph->first_point;
        auto [top, bottom] = std::minmax_element(begin, begin + glyph->point_count,
                                                 [](const auto& a, const auto& b) { return a.y < b.y; });
        return {top->y, bottom->y};
    }

    static inline StrokedFont font;
    static inline std::size_t record_count = 0;
};

TEST_F(RomanTriplex, HoldsThePrintableAsciiCharacters)
{
    // The file holds one record more than the 95 characters from 32 to 126; the default layout
    // leaves the last one out, so 127 finds no glyph.
    EXPECT_EQ(record_count, 96u);
    EXPECT_EQ(font.first_char, 32);
    EXPECT_EQ(font.glyphs.size(), 95u);
    ASSERT_NE(font.glyph(' '), nullptr);
    EXPECT_EQ(font.glyph(' ')->point_count, 0);
    EXPECT_GT(font.glyph(' ')->advance, 0);
    ASSERT_NE(font.glyph('~'), nullptr);
    EXPECT_EQ(font.glyph(127), nullptr);
}

TEST_F(RomanTriplex, CapitalsStandBetweenTheCapLineAndTheBaseline)
{
    EXPECT_EQ(font.cap_height, 21);
    for (char c : {'H', 'E', 'T'}) EXPECT_EQ(vertical_extent(c), std::make_pair(0, 21)) << c;
}

TEST_F(RomanTriplex, DescentReachesTheLowestPoint)
{
    int lowest = 0;
    for (const auto& point : font.points) lowest = std::max<int>(lowest, point.y);
    EXPECT_EQ(font.cap_height + font.descent, lowest);
    // 'p' reaching below the baseline proves that the descent compared above is more than zero.
    EXPECT_GT(vertical_extent('p').second, font.cap_height);
}

TEST_F(RomanTriplex, TitleAndScoreFitTheirPlaces)
{
    // The nine advances together may take at most 216 pixels.
    EXPECT_LE(width_of("KORVESTAN"), 639 - 423);
    for (char c : std::string_view("0123456789*")) {
        auto [top, bottom] = vertical_extent(c);
        EXPECT_LE(bottom - top, 30) << c;
    }
}

TEST_F(RomanTriplex, SurvivesItsFileFormat)
{
    // The real font puts 95 glyphs through the writer and reader, where the fixture has three.
    EXPECT_EQ(read_stroked_font(write_stroked_font(font)), font);
}

}  // namespace
}  // namespace korvestan
