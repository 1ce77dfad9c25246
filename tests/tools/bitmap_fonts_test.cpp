/*
 * Checks the path from bitmap font files to the program's code page 437 fonts. The first tests
 * look at the generated built-in tables, the next ones feed the PCF and PSF version 1 readers with
 * files put together in memory, and the last ones map a Unicode font to the 256 codes. PcfFixture
 * and psf_fixture build a sound file; a test then changes one thing in it and expects either the
 * same glyphs or an empty result. Glyphs are compared as bytes, one a row, with the leftmost pixel
 * in the highest bit.
 */
#include "bitmap_font_sources.h"
#include "core/bitmap_fonts.h"
#include "pcf_font.h"
#include "psf_font.h"
#include "damaged_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace korvestan {
namespace {

using testing::Bytes;
using testing::read_exact;
using Rows = std::vector<std::uint8_t>;

// Appends the low `width` bytes of the value. 0x1234 in two bytes becomes 12 34 when big-endian
// and 34 12 otherwise.
void put(Bytes& out, std::uint64_t value, int width, bool big_endian)
{
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (big_endian ? width - 1 - i : i);
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Overwrites four bytes that must already exist, least significant first. That suits the PCF table
// of contents in any fixture, but the tables themselves only in a fixture of that byte order,
// which is the default.
void put_at(Bytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ---- the built-in fonts as generated from the real font files ---------------------

template <std::size_t N>
bool is_blank(const std::uint8_t (&rows)[N])
{
    return std::all_of(std::begin(rows), std::end(rows), [](std::uint8_t row) { return row == 0; });
}

// Gives the first and last row with ink, both inclusive, or -1 and -1 for a blank glyph. Blank
// rows in between do not matter: rows 0, 0x18, 0, 0x18 give 1 and 3.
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

// The number of inked pixels in a row, one for each set bit.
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

// This asks just for some ink in each glyph; the tests below look at its shape.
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
        // An assertion rather than an expectation, since a blank glyph gives -1, which must not
        // index the rows below.
        ASSERT_GE(top, 0) << font;
        // The low four bits are the right half of the cell. An upright of 0x60 passes, while its
        // mirror image 0x06 fails.
        EXPECT_EQ(rows[top] & 0x0F, 0) << font << ": the top of the 'L' is not at the left";
        EXPECT_GT(inked_pixels(rows[bottom]), inked_pixels(rows[top])) << font << ": the foot is not at the bottom";
    };
    check(font_8x8[code('L')], "8x8");
    check(font_8x16[code('L')], "8x16");
}

// The second value of inked_rows is the lowest inked row. Comparing two letters of one font avoids
// fixing the row of the baseline, which may differ between the two sizes.
TEST(BuiltInFonts, PlaceDescendersBelowTheBaseline)
{
    EXPECT_GT(inked_rows(font_8x8[code('p')]).second, inked_rows(font_8x8[code('A')]).second);
    EXPECT_GT(inked_rows(font_8x16[code('p')]).second, inked_rows(font_8x16[code('A')]).second);
}

TEST(BuiltInFonts, TallFontReachesTheMiddleRowsAndTheBoxDrawingCharacters)
{
    // Rows 7 and 8 lie on either side of the middle of a 16-row cell, so a font with just its
    // upper eight rows filled would fail on row 8.
    EXPECT_NE(font_8x16[code('|')][7], 0);
    EXPECT_NE(font_8x16[code('|')][8], 0);
    EXPECT_NE(font_8x16[code('l')][8], 0);
    // In code page 437 these are the vertical line, the horizontal line, the upper left corner and
    // the full block.
    for (int box : {0xB3, 0xC4, 0xDA, 0xDB}) EXPECT_FALSE(is_blank(font_8x16[box])) << box;
}

// ---- PCF ------------------------------------------------------------------------

struct PcfGlyph {
    char32_t code;
    // Distances from the glyph's origin on the baseline. The width is right - left and the number
    // of rows ascent + descent: 'L' is 6 - 1 = 5 wide and 6 + 0 = 6 high. A negative descent ends
    // the glyph above the baseline.
    int left, right, ascent, descent;
    std::vector<std::string> rows;  // '#' inked, one string per pixel row
};

// An 8x8 font: ascent 6, descent 2. 'L' stands on the baseline one column in, 'p'
// descends, 'é' sits outside ASCII.
const std::vector<PcfGlyph> pcf_glyphs = {
    {'L', 1, 6, 6, 0, {"#....", "#....", "#....", "#....", "#....", "#####"}},
    {'p', 0, 4, 4, 2, {"###.", "#..#", "#..#", "###.", "#...", "#..."}},
    {0xE9, 2, 8, 6, 1, {"....#.", "...#..", "......", ".####.", "#....#", "######", "#....."}},
};
// The same glyphs placed in their cells. A glyph starts at row font_ascent - ascent, so 'p' starts
// at row 6 - 4 = 2, and it is shifted right by `left`: the foot of 'L', "#####" at column 1,
// becomes 0x7C.
const std::map<char32_t, Rows> pcf_cells = {
    {'L', {0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00, 0x00}},
    {'p', {0x00, 0x00, 0xE0, 0x90, 0x90, 0xE0, 0x80, 0x80}},
    {0xE9, {0x02, 0x04, 0x00, 0x1E, 0x21, 0x3F, 0x20, 0x00}},
};

// Parts of the PCF format word. The two lowest bits give the row padding and bits 4 and 5 the scan
// unit, both as powers of two in bytes: pad_4 is 2 because 1 << 2 is 4.
constexpr std::uint32_t pad_1 = 0, pad_2 = 1, pad_4 = 2, pad_8 = 3;
constexpr std::uint32_t msbyte_first = 1 << 2, msbit_first = 1 << 3;
constexpr std::uint32_t unit_1 = 0 << 4, unit_2 = 1 << 4, unit_4 = 2 << 4;

// Writes a PCF font the way the file format lays it out. The bitmaps' format also
// gives every table its byte order.
struct PcfFixture {
    std::uint32_t bitmap_format = pad_4 | unit_1;
    bool compressed_metrics = true;
    std::string registry = "ISO8859";
    std::string encoding = "1";
    // The descent is written as 8 minus this, so the font stays 8 rows high whatever a test puts
    // here.
    int font_ascent = 6;
    std::vector<PcfGlyph> glyphs = pcf_glyphs;
    // A table's type is a single set bit, so 0 leaves none out.
    std::uint32_t left_out_table = 0;
    std::map<std::uint32_t, std::function<void(Bytes&)>> damage_table;  // by type, the table from its format word on
    // Applied last, to the finished file, so it can make the table of contents disagree with the
    // tables.
    std::function<void(Bytes&)> damage_file;

    bool big_endian() const { return (bitmap_format & msbyte_first) != 0; }
    void number(Bytes& out, std::uint64_t value, int width) const { put(out, value, width, big_endian()); }
    // The format word is least significant byte first even in a big-endian table, because it is
    // what tells the byte order of the rest.
    Bytes table_start(std::uint32_t format) const
    {
        Bytes out;
        put(out, format, 4, false);
        return out;
    }

    Bytes properties() const
    {
        // The lengths are given because the literals contain a terminator: 16 letters and a zero
        // make 17, and without the number the string would stop before the zero.
        const std::string strings = std::string("CHARSET_REGISTRY\0", 17) + registry + '\0' +
                                    std::string("CHARSET_ENCODING\0", 17) + encoding + '\0' + "PIXEL_SIZE" + '\0';
        // With the default names the registry's value is at 17 and takes 7 + 1 bytes, so the next
        // name is at 25, its value at 42 and PIXEL_SIZE at 44.
        const std::uint32_t encoding_at = 17 + registry.size() + 1;
        const std::uint32_t pixel_size_at = encoding_at + 17 + encoding.size() + 1;
        Bytes out = table_start(bitmap_format & msbyte_first);
        number(out, 3, 4);
        // A string property holds the offset of its text among the strings, and the pixel size
        // holds the number 8 itself.
        for (auto [name, is_string, value] : {std::tuple{0u, 1, 17u}, std::tuple{encoding_at, 1, encoding_at + 17},
                                              std::tuple{pixel_size_at, 0, 8u}}) {
            number(out, name, 4);
            out.push_back(static_cast<std::uint8_t>(is_string));
            number(out, value, 4);
        }
        out.push_back(0);  // three properties of 9 bytes leave the strings one byte short of a 4-byte boundary
        number(out, strings.size(), 4);
        out.insert(out.end(), strings.begin(), strings.end());
        return out;
    }

    // The table is 48 bytes long, with the ascent at byte 12. The damage test that cuts it to 14
    // bytes therefore ends it in the middle of the ascent.
    Bytes accelerators() const
    {
        Bytes out = table_start(bitmap_format & msbyte_first);
        out.insert(out.end(), 8, 0);
        number(out, font_ascent, 4);
        number(out, 8 - font_ascent, 4);
        number(out, 0, 4);
        out.insert(out.end(), 24, 0);  // minimum and maximum bounds
        return out;
    }

    // Compressed metrics are five bytes a glyph, each raised by 0x80 so that negative values fit:
    // a descent of -2 becomes 0x7E. The full form has 16-bit numbers, where -2 is 0xFFFE, and its
    // glyph count takes four bytes instead of two.
    Bytes metrics() const
    {
        Bytes out = table_start((bitmap_format & msbyte_first) | (compressed_metrics ? 0x100 : 0));
        number(out, glyphs.size(), compressed_metrics ? 2 : 4);
        for (const auto& g : glyphs) {
            for (int value : {g.left, g.right, g.right - g.left, g.ascent, g.descent}) {
                if (compressed_metrics)
                    out.push_back(static_cast<std::uint8_t>(value + 0x80));
                else
                    number(out, static_cast<std::uint16_t>(value), 2);
            }
            // A sixth number completes the 12 bytes of a full entry.
            if (!compressed_metrics) number(out, 0, 2);
        }
        return out;
    }

    // The rows as MSB-first bytes, then put into the file's bit order and, where the
    // byte order differs from it, with each scan unit's bytes reversed.
    Bytes bitmaps() const
    {
        const std::size_t pad = std::size_t{1} << (bitmap_format & 3);
        const std::size_t unit = std::size_t{1} << ((bitmap_format >> 4) & 3);
        const bool lsbit = (bitmap_format & msbit_first) == 0;
        // True when bit order and byte order differ: `lsbit` equal to big_endian() means one runs
        // least significant first and the other most. A unit of one byte has nothing to reverse.
        const bool swap = lsbit == big_endian() && unit > 1;
        Bytes data;
        std::vector<std::uint32_t> offsets;
        for (const auto& g : glyphs) {
            offsets.push_back(static_cast<std::uint32_t>(data.size()));
            // The damage test with a negative width gets rows of no bytes here; without the limit
            // the difference would turn into a huge unsigned number.
            const std::size_t width = std::max(g.right - g.left, 0);
            // Rounds the width up to whole padding units. Five pixels take one byte with a padding
            // of 1, and (5 + 31) / 32 * 4 = 4 bytes with a padding of 4.
            const std::size_t stride = (width + 8 * pad - 1) / (8 * pad) * pad;
            for (const std::string& row : g.rows) {
                Bytes bytes(stride, 0);
                for (std::size_t x = 0; x < std::min(row.size(), width); ++x)
                    if (row[x] == '#') bytes[x / 8] |= lsbit ? 1 << (x % 8) : 0x80 >> (x % 8);
                // Rows that are not made of whole units stay as they are, which keeps the reversal
                // inside the row. SwappedUnitsNeedWholeUnits builds such a font.
                if (swap && stride % unit == 0)
                    for (std::size_t u = 0; u < stride; u += unit) std::reverse(&bytes[u], &bytes[u] + unit);
                data.insert(data.end(), bytes.begin(), bytes.end());
            }
        }
        Bytes out = table_start(bitmap_format);
        number(out, glyphs.size(), 4);
        for (auto offset : offsets) number(out, offset, 4);
        // The format has one total size for each of the four paddings, and the reader's choice
        // depends on the padding in the format word. The fixture writes the real size in all four
        // places.
        for (int i = 0; i < 4; ++i) number(out, data.size(), 4);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    // Codes are a high byte and a low byte; the table covers every pair in the ranges used.
    Bytes encodings() const
    {
        // Starting from reversed limits lets the first glyph set both ends of each range.
        int min_low = 255, max_low = 0, min_high = 255, max_high = 0;
        for (const auto& g : glyphs) {
            const int low = static_cast<int>(g.code & 0xFF), high = static_cast<int>(g.code >> 8);
            min_low = std::min(min_low, low), max_low = std::max(max_low, low);
            min_high = std::min(min_high, high), max_high = std::max(max_high, high);
        }
        Bytes out = table_start(bitmap_format & msbyte_first);
        for (int value : {min_low, max_low, min_high, max_high, 0}) number(out, value, 2);
        // The high byte runs in the outer loop, so an entry's place follows from its two bytes.
        // The default glyphs need the low bytes 0x4C to 0xE9, 158 entries; adding 0x2500 widens
        // this to 234 low by 38 high bytes, 8892 entries.
        for (int high = min_high; high <= max_high; ++high) {
            for (int low = min_low; low <= max_low; ++low) {
                auto found = std::find_if(glyphs.begin(), glyphs.end(),
                                          [&](const auto& g) { return g.code == char32_t(high << 8 | low); });
                // 0xFFFF marks a code without a glyph; other entries are places in `glyphs`, the
                // order that metrics() and bitmaps() use too.
                number(out, found == glyphs.end() ? 0xFFFF : found - glyphs.begin(), 2);
            }
        }
        return out;
    }

    Bytes build() const
    {
        std::vector<std::pair<std::uint32_t, Bytes>> tables = {
            {1 << 0, properties()}, {1 << 1, accelerators()}, {1 << 2, metrics()},
            {1 << 3, bitmaps()},    {1 << 5, encodings()},
        };
        std::erase_if(tables, [&](const auto& t) { return t.first == left_out_table; });
        // Tables are damaged before their sizes and formats are listed, so the table of contents
        // agrees with the damaged bytes and the reader has to find the fault in the table itself.
        for (auto& [type, bytes] : tables)
            if (damage_table.contains(type)) damage_table.at(type)(bytes);

        Bytes file = {1, 'f', 'c', 'p'};
        put(file, tables.size(), 4, false);
        // The tables follow 8 bytes of header and 16 bytes for each entry, so with five tables the
        // first one starts at 88.
        std::size_t offset = 8 + 16 * tables.size();
        for (const auto& [type, bytes] : tables) {
            std::uint32_t format = 0;
            // The format is copied from the table's first four bytes, as the two must agree; the
            // size check allows for a table cut shorter than that.
            for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) format |= std::uint32_t{bytes[i]} << (8 * i);
            for (std::uint64_t value : {std::uint64_t{type}, std::uint64_t{format}, bytes.size(), offset})
                put(file, value, 4, false);
            offset += bytes.size();
        }
        for (const auto& table : tables) file.insert(file.end(), table.second.begin(), table.second.end());
        if (damage_file) damage_file(file);
        return file;
    }
};

std::optional<UnicodeBitmapFont> read_pcf(const Bytes& bytes, std::string& error)
{
    return read_exact(bytes, [&](std::span<const std::uint8_t> span) { return read_pcf_font(span, 8, error); });
}

TEST(PcfFont, ReadsEveryBitAndByteOrder)
{
    struct Case {
        std::string_view name;
        std::uint32_t format;
    };
    // The fourth and fifth cases have differing bit and byte order and so need the swap. The foot
    // of 'L' is stored as 00 1F in the fourth and as 00 00 00 F8 in the fifth, and the reader must
    // make the same cell of both.
    const Case cases[] = {
        {"most significant first, rows of 1 byte", msbit_first | msbyte_first | pad_1 | unit_1},
        {"most significant first, rows of 4 bytes", msbit_first | msbyte_first | pad_4 | unit_1},
        {"least significant first, rows of 8 bytes", pad_8 | unit_4},
        {"least significant bit, most significant byte, units of 2", msbyte_first | pad_2 | unit_2},
        {"most significant bit, least significant byte, units of 4", msbit_first | pad_4 | unit_4},
        {"least significant bit first, units of 4", pad_4 | unit_4},
    };
    for (const Case& c : cases) {
        for (bool compressed : {true, false}) {
            PcfFixture fixture;
            fixture.bitmap_format = c.format;
            fixture.compressed_metrics = compressed;
            std::string error;
            auto font = read_pcf(fixture.build(), error);
            ASSERT_TRUE(font) << c.name << ": " << error;
            EXPECT_EQ(font->rows, 8);
            EXPECT_EQ(font->glyphs, pcf_cells) << c.name << (compressed ? ", compressed metrics" : "");
        }
    }
}

TEST(PcfFont, KeepsOnlyCharactersItsEncodingSharesWithUnicode)
{
    // This encoding is ASCII, so the glyph at 0xE9 is in the file but its code has no agreed
    // character and must be dropped.
    PcfFixture ascii;
    ascii.registry = "ISO646.1991";
    ascii.encoding = "IRV";
    std::string error;
    auto font = read_pcf(ascii.build(), error);
    ASSERT_TRUE(font) << error;
    EXPECT_TRUE(font->glyphs.contains('L'));
    EXPECT_FALSE(font->glyphs.contains(0xE9));

    PcfFixture unicode;
    unicode.registry = "iso10646";
    // With ascent 3 and descent -2 the glyph is a single row, at 6 - 3 = 3 from the top. The
    // registry is in lower case here and must still be recognised.
    unicode.glyphs.push_back({0x2500, 0, 8, 3, -2, {"########"}});
    font = read_pcf(unicode.build(), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyphs.at(0x2500), Rows({0, 0, 0, 0xFF, 0, 0, 0, 0}));
}

TEST(PcfFont, RejectsEveryShortenedFile)
{
    const Bytes good = PcfFixture{}.build();
    // The encodings are the last table, so losing even the final byte makes their listed range run
    // past the end of the file.
    for (std::size_t size = 0; size < good.size(); ++size) {
        std::string error;
        EXPECT_FALSE(read_pcf(Bytes(good.begin(), good.begin() + size), error)) << "cut to " << size;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PcfFont, RejectsDamage)
{
    // Fixture tables are least significant byte first. In the table of contents,
    // entry i is at 8 + 16 i: type, format, size, offset.
    constexpr std::uint32_t properties = 1 << 0, accelerators = 1 << 1, metrics = 1 << 2, bitmaps = 1 << 3,
                            encodings = 1 << 5;
    // Changes one table before it is listed in the table of contents.
    auto in_table = [](std::uint32_t type, std::function<void(Bytes&)> damage) {
        PcfFixture f;
        f.damage_table[type] = std::move(damage);
        return f;
    };
    // Changes the finished file, mostly in its header or table of contents.
    auto in_file = [](std::function<void(Bytes&)> damage) {
        PcfFixture f;
        f.damage_file = std::move(damage);
        return f;
    };
    // Changes the fixture's fields, so the file is well formed but describes a font that must be
    // refused.
    auto changed = [](auto change) {
        PcfFixture f;
        change(f);
        return f;
    };
    struct Case {
        std::string_view name;
        PcfFixture fixture;
    };
    // Entry 4 of the table of contents is the encodings, entry 2 the metrics. In the properties,
    // the count is at 4 and three entries of 9 bytes start at 8, so after one byte of padding the
    // string size is at 36. In the bitmaps, three glyph offsets start at 8 and the four sizes at
    // 20; the third size belongs to the fixture's padding of 4. In the encodings, the first glyph
    // number is at 14, and 3 is one past the last of three glyphs.
    const Case cases[] = {
        {"bad magic", in_file([](Bytes& b) { b[1] = 'F'; })},
        {"huge table count", in_file([](Bytes& b) { put_at(b, 4, 0x10000); })},
        {"table beyond the file", in_file([](Bytes& b) { put_at(b, 8 + 16 * 4 + 12, 0xFFFFFF00); })},
        {"table size wrapping around", in_file([](Bytes& b) { put_at(b, 8 + 16 * 4 + 8, 0xFFFFFFFF); })},
        {"table listed twice", in_file([](Bytes& b) { put_at(b, 8 + 16 * 4, properties); })},
        {"format differs from the contents", in_file([](Bytes& b) { b[8 + 16 * 2 + 4] ^= 1; })},
        {"no encodings", changed([](PcfFixture& f) { f.left_out_table = encodings; })},
        {"no accelerators", changed([](PcfFixture& f) { f.left_out_table = accelerators; })},
        {"encoding not of Unicode", changed([](PcfFixture& f) { f.registry = "KOI8", f.encoding = "R"; })},
        {"glyph above the cell", changed([](PcfFixture& f) { f.font_ascent = 5; })},
        {"glyph right of the cell", changed([](PcfFixture& f) { f.glyphs[0].left = 4, f.glyphs[0].right = 9; })},
        {"glyph of negative width", changed([](PcfFixture& f) { f.glyphs[0].left = 6, f.glyphs[0].right = 1; })},
        {"huge property count", in_table(properties, [](Bytes& b) { put_at(b, 4, 0x7FFFFFFF); })},
        {"negative property count", in_table(properties, [](Bytes& b) { put_at(b, 4, 0x80000000); })},
        {"property name outside the strings", in_table(properties, [](Bytes& b) { put_at(b, 8, 0xFFFF); })},
        {"string size past the table", in_table(properties, [](Bytes& b) { put_at(b, 8 + 27 + 1, 0xFFFF); })},
        {"unterminated strings", in_table(properties, [](Bytes& b) { b.back() = 'X'; })},
        {"accelerators cut short", in_table(accelerators, [](Bytes& b) { b.resize(14); })},
        {"unknown metrics format", in_table(metrics, [](Bytes& b) { b[1] = 0x02; })},
        {"more metrics than the table holds", in_table(metrics, [](Bytes& b) { b[4] = 0xFF; })},
        {"bitmap count differs", in_table(bitmaps, [](Bytes& b) { b[4] += 1; })},
        {"glyph offset past the data", in_table(bitmaps, [](Bytes& b) { put_at(b, 8, 0xFFFFFFF0); })},
        {"data size past the table", in_table(bitmaps, [](Bytes& b) { put_at(b, 8 + 12 + 4 * 2, 0x10000); })},
        {"code range backwards", in_table(encodings, [](Bytes& b) { b[4] = 0xFF; })},
        {"code range past a byte", in_table(encodings, [](Bytes& b) { b[7] = 0x01; })},
        {"glyph number past the glyphs", in_table(encodings, [](Bytes& b) { b[14] = 3; })},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read_pcf(c.fixture.build(), error)) << c.name;
        // A refusal must also say why, so the error text is checked apart from the empty result.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// The X font compiler lists accelerator tables as longer than it writes them; the
// real 8x8 font's last table runs 28 bytes past the end of the file.
TEST(PcfFont, ReadsAcceleratorsListedAsLongerThanTheyAre)
{
    PcfFixture fixture;
    // Entry 1 is the accelerators; the size is 8 bytes into it and the offset 12. A size that is
    // too large is accepted, but a start beyond the file is not.
    fixture.damage_file = [](Bytes& b) { put_at(b, 8 + 16 * 1 + 8, 0x10000); };
    std::string error;
    EXPECT_TRUE(read_pcf(fixture.build(), error)) << error;
    fixture.damage_file = [](Bytes& b) { put_at(b, 8 + 16 * 1 + 12, static_cast<std::uint32_t>(b.size() + 1)); };
    EXPECT_FALSE(read_pcf(fixture.build(), error)) << "accelerators starting past the end";
}

TEST(PcfFont, SwappedUnitsNeedWholeUnits)
{
    // Rows of one byte cannot hold a unit of four.
    PcfFixture fixture;
    // Most significant bit but least significant byte first: the orders differ, so the unit size
    // matters. With equal orders no bytes would be swapped.
    fixture.bitmap_format = msbit_first | pad_1 | unit_4;
    std::string error;
    EXPECT_FALSE(read_pcf(fixture.build(), error));
}

// ---- PSF version 1 ----------------------------------------------------------------

constexpr std::uint8_t psf_512 = 1, psf_table = 2;

// Glyph i is 16 rows of the byte i; the table gives characters to a few of them.
Bytes psf_fixture(std::uint8_t mode, std::map<int, std::vector<std::uint16_t>> table)
{
    // The map comes by value because table[glyph] adds an empty list for a glyph it lacks; such a
    // glyph gets just the end mark 0xFFFF. Row bytes keep the low eight bits of the glyph's
    // number, so glyph 0x1FF has rows of 0xFF.
    const int glyph_count = (mode & psf_512) ? 512 : 256;
    Bytes out = {0x36, 0x04, mode, 16};
    for (int glyph = 0; glyph < glyph_count; ++glyph) out.insert(out.end(), 16, static_cast<std::uint8_t>(glyph));
    for (int glyph = 0; glyph < glyph_count; ++glyph) {
        for (std::uint16_t value : table[glyph]) put(out, value, 2, false);
        put(out, 0xFFFF, 2, false);
    }
    return out;
}

const std::map<int, std::vector<std::uint16_t>> psf_table_entries = {
    {'A', {'A'}},
    {1, {0x263A, 0x263B}},                  // two characters on one glyph
    {0xE9, {0xE9, 0xFFFE, 'e', 0x0301}},    // a character, then a sequence that is not one
    {0, {0x2500}},
};

std::optional<UnicodeBitmapFont> read_psf(const Bytes& bytes, std::string& error)
{
    return read_exact(bytes, [&](std::span<const std::uint8_t> span) { return read_psf1_font(span, error); });
}

TEST(Psf1Font, FindsGlyphsByTheirCharacters)
{
    std::string error;
    auto font = read_psf(psf_fixture(psf_table, psf_table_entries), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->rows, 16);
    EXPECT_EQ(font->glyphs.at('A'), Rows(16, 'A'));
    EXPECT_EQ(font->glyphs.at(0x263A), Rows(16, 1));
    EXPECT_EQ(font->glyphs.at(0x263B), Rows(16, 1));
    EXPECT_EQ(font->glyphs.at(0xE9), Rows(16, 0xE9));
    EXPECT_FALSE(font->glyphs.contains('e'));
    EXPECT_FALSE(font->glyphs.contains(0x0301));
    // 'A', the two faces, 0xE9 and 0x2500 make five; a higher count would mean that a mark or a
    // part of the sequence was taken for a character.
    EXPECT_EQ(font->glyphs.size(), 5u);
}

TEST(Psf1Font, ReadsTheSecondHalfOfA512GlyphFont)
{
    std::string error;
    // Glyph 0x1FF is the last of the 512, with its rows at 4 + 511 * 16 = 8180, and the character
    // table starts right after it.
    auto font = read_psf(psf_fixture(psf_table | psf_512, {{0x1FF, {0x2588}}}), error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyphs.at(0x2588), Rows(16, 0xFF));
}

TEST(Psf1Font, RejectsEveryShortenedFile)
{
    const Bytes good = psf_fixture(psf_table, psf_table_entries);
    // The file ends with the last glyph's end mark, so the smallest cut already leaves that
    // glyph's list open.
    for (std::size_t size = 0; size < good.size(); ++size) {
        std::string error;
        EXPECT_FALSE(read_psf(Bytes(good.begin(), good.begin() + size), error)) << "cut to " << size;
    }
}

TEST(Psf1Font, RejectsDamage)
{
    struct Case {
        std::string_view name;
        Bytes bytes;
    };
    // The copies are taken in this same declaration, before bad_magic is changed, so each case has
    // one fault.
    Bytes bad_magic = psf_fixture(psf_table, {}), trailing = bad_magic, no_rows = bad_magic;
    bad_magic[1] = 0x05;
    trailing.push_back(0);
    no_rows[3] = 0;
    const Case cases[] = {
        {"empty", {}},
        {"bad magic", bad_magic},
        {"no Unicode table", psf_fixture(0, {})},
        {"bytes after the table", trailing},
        {"glyphs of no rows", no_rows},
        {"claims 512 glyphs but has 256", [] {
             Bytes b = psf_fixture(psf_table, {});
             // 512 glyphs would need 4 + 8192 bytes, but the file has 4 + 4096 for its glyphs and
             // 512 for its table.
             b[2] |= psf_512;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read_psf(c.bytes, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// ---- from Unicode to code page 437 --------------------------------------------------

TEST(Cp437Font, TakesEachCodesCharacterAndLeavesTheRestBlank)
{
    UnicodeBitmapFont font;
    font.rows = 8;
    // Each glyph's rows hold the low byte of its character with bit 0 set, so 0x2500 gives 0x01
    // and 0x263A gives 0x3B. The set bit keeps the glyphs for 0 and space from being blank
    // themselves.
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
    // Codes 0 and space must come out blank although the font draws them, and 'B' and 0x02 because
    // it has no glyph for them. 0x7F takes 0x2302, and 0xFF takes the no-break space 0xA0.
    for (const Case& c : {Case{'A', 'A'}, Case{0xC4, 0x01}, Case{0x01, 0x3B}, Case{0x7F, 0x03}, Case{0x82, 0xE9},
                          Case{0xFF, 0xA1}, Case{0, 0}, Case{' ', 0}, Case{'B', 0}, Case{0x02, 0}}) {
        for (int row = 0; row < 8; ++row) EXPECT_EQ((*result)[c.code][row], c.row) << "code " << c.code;
    }
}

TEST(Cp437Font, RejectsAFontOfOtherHeight)
{
    UnicodeBitmapFont font;
    font.rows = 8;
    font.glyphs['A'] = Rows(8, 1);
    std::string error;
    EXPECT_FALSE(cp437_font<16>(font, error));
    // The font now claims the right height, so it is the glyph's own number of rows that must be
    // noticed.
    font.rows = 16;
    EXPECT_FALSE(cp437_font<16>(font, error)) << "a glyph of 8 rows in a font of 16";
}

}  // namespace
}  // namespace korvestan
