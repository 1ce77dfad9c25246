/*
 * Checks that a stroked font survives being written and read back, that it gives glyphs only for
 * its own characters, and that the reader turns down broken files. The tests start from
 * small_font() or a font built in place, pass it through write_stroked_font, and read the bytes
 * with read_exact. Damage comes in two kinds: bytes changed after writing, and fields changed
 * before writing, so that the header still agrees with the size.
 */
#include "core/stroked_font.h"

#include <gtest/gtest.h>

#include "damaged_bytes.h"

#include <functional>
#include <string>

namespace korvestan {
namespace {

using testing::ByteDamage;
using testing::Bytes;

auto read_exact(const Bytes& bytes) { return testing::read_exact(bytes, read_stroked_font); }

// 'A', 'B' and 'C': a two-stroke glyph, an empty one, and one using the extremes of a point.
StrokedFont small_font()
{
    StrokedFont font;
    font.first_char = 'A';
    font.cap_height = 21;
    font.descent = 7;
    // Glyph 'A' takes points 0 to 4, 'C' takes points 5 and 6, and 'B' takes none. Both glyphs
    // with points begin with the pen up, a rule the damage tests below break on purpose.
    font.points = {{0, 21, false}, {8, 0, true}, {16, 21, true}, {4, 12, false}, {12, 12, true},
                   {-128, 127, false}, {127, -128, true}};
    font.glyphs = {{16, 0, 5}, {6, 5, 0}, {255, 5, 2}};
    return font;
}

TEST(StrokedFont, RoundTrips)
{
    const StrokedFont font = small_font();
    auto read = read_exact(write_stroked_font(font));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, font);
    EXPECT_EQ(read->height(), 28);
}

TEST(StrokedFont, RoundTripsAFontReachingCharacter255)
{
    // Character 0 plus 256 glyphs ends exactly at 255, the highest code a byte holds. All the
    // glyphs share the single point.
    StrokedFont font;
    font.first_char = 0;
    font.points = {{1, 2, false}};
    font.glyphs.assign(256, StrokedGlyph{3, 0, 1});
    auto read = read_exact(write_stroked_font(font));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, font);
    EXPECT_NE(read->glyph(255), nullptr);
}

TEST(StrokedFont, HasGlyphsOnlyForItsCharacters)
{
    const StrokedFont font = small_font();
    struct Case {
        unsigned char c;
        int advance;  // 0: no glyph
    };
    // '@' and 'D' lie just outside the range 'A' to 'C'; 0 and 255 are the ends of the character
    // type.
    for (const Case& c : {Case{'@', 0}, Case{'A', 16}, Case{'B', 6}, Case{'C', 255}, Case{'D', 0}, Case{0, 0},
                          Case{255, 0}}) {
        const StrokedGlyph* glyph = font.glyph(c.c);
        if (c.advance == 0) {
            EXPECT_EQ(glyph, nullptr) << int(c.c);
        } else {
            ASSERT_NE(glyph, nullptr) << int(c.c);
            EXPECT_EQ(glyph->advance, c.advance) << int(c.c);
        }
    }
}

TEST(StrokedFont, RejectsEveryShortenedOrDamagedFile)
{
    // Offsets: 0 magic, 4 version, 6 glyph count, 8 point count, 10 first character,
    // 13 glyphs (5 bytes each), 28 points (3 bytes each).
    const std::vector<ByteDamage> damages = {
        {"bad magic", [](Bytes& b) { b[0] = 'X'; }},
        {"last magic byte", [](Bytes& b) { b[3] ^= 0x20; }},
        {"version 0", [](Bytes& b) { b[4] = 0; }},
        {"version 257", [](Bytes& b) { b[5] = 1; }},
        {"glyph count one more", [](Bytes& b) { b[6] += 1; }},
        {"glyph count one fewer", [](Bytes& b) { b[6] -= 1; }},
        {"point count one more", [](Bytes& b) { b[8] += 1; }},
        {"point count one fewer", [](Bytes& b) { b[8] -= 1; }},
        {"huge point count", [](Bytes& b) { b[8] = b[9] = 0xFF; }},
        {"pen byte 2", [](Bytes& b) { b[28 + 2] = 2; }},
        {"pen byte 255 on the last point", [](Bytes& b) { b[b.size() - 1] = 255; }},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }},
        {"over 64 KiB", [](Bytes& b) { b.resize(64 * 1024 + 1); }},
    };
    // The intact file has 13 + 3 * 5 + 7 * 3 = 49 bytes, so a glyph count off by one misses the
    // size by 5 bytes and a point count by 3.
    testing::expect_rejects_damaged_files(write_stroked_font(small_font()), damages, read_stroked_font);
}

// Damage that leaves the file's size just as the header says.
TEST(StrokedFont, RejectsInconsistentFontsOfTheRightSize)
{
    struct Case {
        std::string name;
        std::function<void(StrokedFont&)> damage;
    };
    // With 7 points, glyph 2 would end at 5 + 3 = 8. In the overflow case 0xFFFF + 2 is 65537,
    // which is 1 in 16 bits and would pass as in range.
    const std::vector<Case> cases = {
        {"no glyphs", [](StrokedFont& f) { f.glyphs.clear(); }},
        {"characters beyond 255", [](StrokedFont& f) { f.first_char = 254; }},
        {"points run past the table", [](StrokedFont& f) { f.glyphs[2].point_count = 3; }},
        {"first point past the table", [](StrokedFont& f) { f.glyphs[0].first_point = 7; }},
        {"empty glyph past the table", [](StrokedFont& f) { f.glyphs[1] = {6, 8, 0}; }},
        {"range overflowing 16 bits", [](StrokedFont& f) { f.glyphs[0] = {16, 0xFFFF, 2}; }},
        {"glyph starts drawing", [](StrokedFont& f) { f.glyphs[0].first_point = 1; }},
        {"first point of the file draws", [](StrokedFont& f) { f.points[0].pen_down = true; }},
    };
    for (const Case& c : cases) {
        StrokedFont font = small_font();
        c.damage(font);
        EXPECT_FALSE(read_exact(write_stroked_font(font))) << c.name;
    }
}

TEST(StrokedFont, AcceptsAnEmptyGlyphAtTheEndOfThePoints)
{
    StrokedFont font = small_font();
    // Position 7 is one past the last point, and 7 + 0 still fits in 7; position 8 is the rejected
    // case above.
    font.glyphs[1] = {6, 7, 0};
    EXPECT_TRUE(read_exact(write_stroked_font(font)));
}

}  // namespace
}  // namespace korvestan
