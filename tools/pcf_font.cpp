/*
 * Reads a PCF bitmap font from memory and places its glyphs into cells 8 pixels wide, keyed by
 * Unicode character. The table of contents is checked first; the needed tables are then read in
 * the byte order that their own format words give. The number of metrics bounds the glyph numbers
 * in the bitmaps and encodings tables, so the metrics have to be read before both. At the end the
 * encodings are walked and each glyph's set pixels are copied into a cell, lined up by the font's
 * ascent. A failing step sets `error` and no partial font is returned.
 */
#include "pcf_font.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include "font_file_reader.h"
#include "hex_text.h"

namespace korvestan {

namespace {

std::string code_point_name(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Table types as the table of contents gives them, each a single bit. They serve as map keys here
// and are never combined.
constexpr std::uint32_t pcf_properties = 1 << 0;
constexpr std::uint32_t pcf_accelerators = 1 << 1;
constexpr std::uint32_t pcf_metrics = 1 << 2;
constexpr std::uint32_t pcf_bitmaps = 1 << 3;
constexpr std::uint32_t pcf_bdf_encodings = 1 << 5;
constexpr std::uint32_t pcf_bdf_accelerators = 1 << 8;

// A format word holds the table's layout kind in its upper 24 bits. The low byte holds row padding
// (bits 0-1), byte order (bit 2), bit order (bit 3) and scan unit (bits 4-5). For example 0x0E
// means rows padded to 4 bytes, both orders most significant first, and units of 1 byte.
constexpr std::uint32_t pcf_format_kind_mask = 0xFFFFFF00;
constexpr std::uint32_t pcf_compressed_metrics = 0x100;
constexpr std::uint32_t pcf_most_significant_byte_first = 1 << 2;
constexpr std::uint32_t pcf_most_significant_bit_first = 1 << 3;
constexpr std::uint32_t pcf_max_tables = 64;

// A view of one table in the caller's bytes; it owns nothing and is valid only as long as they
// are.
struct PcfTable {
    std::uint32_t format = 0;
    std::span<const std::uint8_t> bytes;  // from the table's own format word on

    // Byte order is a property of the table, not of the file, so each table needs its own reader.
    // Offsets given to it count from the format word, which is why the tables' first own field is
    // at 4.
    FontFileReader reader() const { return FontFileReader(bytes, (format & pcf_most_significant_byte_first) != 0); }
};

// A glyph's box relative to its origin and the baseline. With left 1, right 7, ascent 9 and
// descent 2 it is 6 pixels wide and 11 high. Damaged numbers can make either size negative;
// read_pcf_font rejects that before any pixel is looked up.
struct PcfMetrics {
    int left = 0, right = 0, ascent = 0, descent = 0;
    int width() const { return right - left; }
    int height() const { return ascent + descent; }
};

// Only for error messages. Types without a constant get a name too, because pcf_tables checks the
// tables that are not used as well.
std::string pcf_table_name(std::uint32_t type)
{
    switch (type) {
    case pcf_properties: return "properties";
    case pcf_accelerators: return "accelerators";
    case pcf_metrics: return "metrics";
    case pcf_bitmaps: return "bitmaps";
    case pcf_bdf_encodings: return "encodings";
    case pcf_bdf_accelerators: return "BDF accelerators";
    default: return "table " + hex(type);
    }
}

// Checks every entry before returning, so a table found in the map lies inside the file and has at
// least its format word. The contents of the tables are left to their own readers.
std::optional<std::map<std::uint32_t, PcfTable>> pcf_tables(std::span<const std::uint8_t> bytes, std::string& error)
{
    FontFileReader file(bytes, false);
    if (file.size() < 8 || file.u32(0) != 0x70636601) {
        error = "not a PCF font";
        return std::nullopt;
    }
    const std::uint32_t count = file.u32(4);
    // The count is widened to 64 bits before it is multiplied, so a huge value cannot wrap round
    // to a small size. Entries are 16 bytes and start after the 8-byte header; 3 tables need 56
    // bytes in all.
    if (count > pcf_max_tables || !fits_in(file.size(), 8, std::uint64_t{count} * 16)) {
        error = "the table of contents lists " + std::to_string(count) + " tables, more than the file holds";
        return std::nullopt;
    }
    std::map<std::uint32_t, PcfTable> tables;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 8 + std::uint64_t{i} * 16;
        const std::uint32_t type = file.u32(entry);
        const std::uint32_t format = file.u32(entry + 4);
        std::uint32_t size = file.u32(entry + 8);
        const std::uint32_t offset = file.u32(entry + 12);
        const std::string name = pcf_table_name(type);
        // The X font compiler lists accelerator tables as longer than what it writes,
        // so one at the end of the file runs past it. Such a table keeps only the part
        // that is there; its reader checks that what it needs is in that part.
        if ((type == pcf_accelerators || type == pcf_bdf_accelerators) && offset <= file.size())
            size = std::min<std::uint32_t>(size, file.size() - offset);
        // Four bytes is the least a table can have, since its format word is read next.
        if (size < 4 || !fits_in(file.size(), offset, size)) {
            error = "the " + name + " table (" + std::to_string(size) + " bytes at " + std::to_string(offset) +
                    ") lies outside the file";
            return std::nullopt;
        }
        PcfTable table{format, file.piece(offset, size)};
        // Each table repeats its format, always least significant byte first.
        if (FontFileReader(table.bytes, false).u32(0) != format) {
            error = "the " + name + " table's format disagrees with the table of contents";
            return std::nullopt;
        }
        // emplace would silently keep the first of two tables with the same type; a font with such
        // a choice is refused instead.
        if (!tables.emplace(type, table).second) {
            error = "the " + name + " table appears twice";
            return std::nullopt;
        }
    }
    return tables;
}

// The pointer leads into `tables` and is valid only while that map lives. On nullptr `error` names
// the missing table.
const PcfTable* find_table(const std::map<std::uint32_t, PcfTable>& tables, std::uint32_t type, std::string& error)
{
    auto found = tables.find(type);
    if (found != tables.end()) return &found->second;
    error = "the font has no " + pcf_table_name(type) + " table";
    return nullptr;
}

// Empty if the offset is outside the strings or no zero byte ends the string before they do. The
// sign is tested before the cast, which would turn a negative offset into a huge one.
std::optional<std::string> string_at(std::span<const std::uint8_t> strings, std::int32_t offset)
{
    if (offset < 0 || static_cast<std::size_t>(offset) >= strings.size()) return std::nullopt;
    auto begin = strings.begin() + offset;
    auto end = std::find(begin, strings.end(), std::uint8_t{0});
    if (end == strings.end()) return std::nullopt;
    return std::string(begin, end);
}

// Collects the properties whose values are strings. Integer properties are checked for a valid
// name and then dropped; of two with the same name the first stays.
std::optional<std::map<std::string, std::string>> pcf_string_properties(const PcfTable& table, std::string& error)
{
    FontFileReader r = table.reader();
    const std::int32_t count = r.i32(4);
    // A negative count is taken as 0 here so that the size stays sensible until the next line
    // rejects it. An entry is 9 bytes: name offset, string flag and value.
    const std::uint64_t entries_end = 8 + std::uint64_t(std::max(count, 0)) * 9;
    if (count < 0 || !fits_in(r.size(), 8, entries_end - 8)) {
        error = "the properties table is shorter than its " + std::to_string(count) + " entries";
        return std::nullopt;
    }
    // The strings' size is aligned to 4 bytes. Since 9 * count and count leave the same remainder
    // by 4, count alone gives the padding: 3 entries end at 8 + 27 = 35, and one more byte leads
    // to 36.
    const std::uint64_t strings_size_at = entries_end + (count % 4 == 0 ? 0 : 4 - count % 4);
    const std::int32_t strings_size = r.i32(strings_size_at);
    auto strings = r.piece(strings_size_at + 4, static_cast<std::uint32_t>(strings_size));
    // One test covers both reads above and the sign of the size. The strings must not be used
    // before it.
    if (strings_size < 0 || r.overran()) {
        error = "the properties table's strings lie outside it";
        return std::nullopt;
    }
    std::map<std::string, std::string> properties;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 8 + std::uint64_t(i) * 9;
        auto name = string_at(strings, r.i32(entry));
        const bool is_string = r.u8(entry + 4) != 0;
        // An integer property gets a present but empty value, so that the test below fails only
        // for a string that cannot be found.
        auto value = is_string ? string_at(strings, r.i32(entry + 5)) : std::optional<std::string>{""};
        if (!name || !value) {
            error = "property " + std::to_string(i) + " names a string outside the properties table";
            return std::nullopt;
        }
        if (is_string) properties.emplace(*name, *value);
    }
    return properties;
}

// The highest Unicode character that the font's encoding shares with Unicode.
std::optional<char32_t> highest_unicode_code(const std::map<std::string, std::string>& properties,
                                             std::string& error)
{
    // A missing property counts as empty, which ends in the error below. Upper case lets
    // "iso10646" match; the unsigned char parameter keeps toupper within the values it is defined
    // for.
    auto property = [&](const char* name) {
        auto found = properties.find(name);
        std::string value = found == properties.end() ? "" : found->second;
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::toupper(c); });
        return value;
    };
    const std::string encoding = property("CHARSET_REGISTRY") + "-" + property("CHARSET_ENCODING");
    if (encoding == "ISO10646-1") return 0xFFFF;
    if (encoding == "ISO8859-1") return 0xFF;
    if (encoding == "ISO646.1991-IRV") return 0x7F;
    error = "the font's encoding '" + encoding + "' is not a part of Unicode";
    return std::nullopt;
}

std::optional<int> pcf_font_ascent(const std::map<std::uint32_t, PcfTable>& tables, std::string& error)
{
    // The BDF accelerators are preferred where the font has both tables; the plain ones are the
    // fallback.
    auto found = tables.find(pcf_bdf_accelerators);
    if (found == tables.end()) found = tables.find(pcf_accelerators);
    if (found == tables.end()) {
        error = "the font has no accelerators table to give its ascent";
        return std::nullopt;
    }
    // Format word, eight one-byte flags, then the ascent.
    FontFileReader r = found->second.reader();
    const int ascent = r.i32(12);
    if (r.overran()) {
        error = "the accelerators table is too short";
        return std::nullopt;
    }
    return ascent;
}

// Metrics come out in glyph order, so an index into the result is a glyph number. The stored width
// is skipped in both layouts, because PcfMetrics derives the width from left and right.
std::optional<std::vector<PcfMetrics>> pcf_metrics_table(const PcfTable& table, std::string& error)
{
    FontFileReader r = table.reader();
    std::vector<PcfMetrics> metrics;
    const std::uint32_t kind = table.format & pcf_format_kind_mask;
    if (kind == pcf_compressed_metrics) {
        // Five bytes a glyph, each offset by 0x80: left, right, width, ascent, descent.
        const std::uint16_t count = r.u16(4);
        if (!fits_in(r.size(), 6, std::uint64_t{count} * 5)) {
            error = "the metrics table is shorter than its " + std::to_string(count) + " glyphs";
            return std::nullopt;
        }
        // A stored 0x85 gives 5 and a stored 0x7E gives -2.
        for (std::uint64_t i = 0, at = 6; i < count; ++i, at += 5)
            metrics.push_back({r.u8(at) - 0x80, r.u8(at + 1) - 0x80, r.u8(at + 3) - 0x80, r.u8(at + 4) - 0x80});
    } else if (kind == 0) {
        // Six 16-bit numbers a glyph: left, right, width, ascent, descent, attributes.
        const std::int32_t count = r.i32(4);
        // The sign is tested first, as a negative count would become a huge unsigned one in the
        // size.
        if (count < 0 || !fits_in(r.size(), 8, std::uint64_t(count) * 12)) {
            error = "the metrics table is shorter than its " + std::to_string(count) + " glyphs";
            return std::nullopt;
        }
        for (std::uint64_t i = 0, at = 8; i < std::uint64_t(count); ++i, at += 12)
            metrics.push_back({r.i16(at), r.i16(at + 2), r.i16(at + 6), r.i16(at + 8)});
    } else {
        error = "the metrics table has the unknown format " + hex(table.format);
        return std::nullopt;
    }
    return metrics;
}

// Where a glyph's pixel rows are, and how to read bits out of them.
class PcfBitmaps {
public:
    // The glyph count must equal that of the metrics, so that one glyph number is valid in both
    // tables. This also keeps the loop over the offsets within a number that the metrics table has
    // already proved.
    static std::optional<PcfBitmaps> read(const PcfTable& table, std::size_t glyph_count, std::string& error)
    {
        FontFileReader r = table.reader();
        const std::int32_t count = r.i32(4);
        if (count < 0 || static_cast<std::size_t>(count) != glyph_count) {
            error = "the bitmaps table has " + std::to_string(count) + " glyphs, the metrics " +
                    std::to_string(glyph_count);
            return std::nullopt;
        }
        PcfBitmaps bitmaps;
        bitmaps.format_ = table.format;
        for (std::uint64_t i = 0; i < glyph_count; ++i) bitmaps.offsets_.push_back(r.u32(8 + i * 4));
        const std::uint64_t sizes_at = 8 + std::uint64_t{glyph_count} * 4;
        // Four data sizes follow the offsets, one for each row padding, and the format's low two
        // bits select the one that applies. The data starts after all four, hence the 16 below.
        const std::uint32_t data_size = r.u32(sizes_at + 4 * (table.format & 3));
        bitmaps.data_ = r.piece(sizes_at + 16, data_size);
        if (r.overran()) {
            error = "the bitmaps table is shorter than its offsets and data";
            return std::nullopt;
        }
        // With whole units, the mirrored position of a byte in its unit stays inside the data.
        if (bitmaps.swaps_bytes() && bitmaps.data_.size() % bitmaps.unit() != 0) {
            error = "the bitmap data is not whole units of " + std::to_string(bitmaps.unit()) + " bytes";
            return std::nullopt;
        }
        return bitmaps;
    }

    // Pixel rows are padded to this many bytes.
    std::size_t row_bytes(int width) const
    {
        // Padding is 1, 2, 4 or 8 bytes. The width is rounded up to it: at 4 bytes, a width of 9
        // gives (9 + 31) / 32 * 4 = 4 bytes and a width of 33 gives 8.
        const std::size_t pad = std::size_t{1} << (format_ & 3);
        return (static_cast<std::size_t>(width) + 8 * pad - 1) / (8 * pad) * pad;
    }

    // Tells whether all rows of the glyph lie in the data. The metrics must have no negative size,
    // since height and width are converted to unsigned numbers here.
    bool has_glyph(std::size_t glyph, const PcfMetrics& metrics) const
    {
        const std::uint32_t offset = offsets_[glyph];
        // Where bytes are swapped, the glyph must start on a unit and its rows must be whole
        // units. Otherwise a mirrored byte could fall outside the range checked below.
        if (swaps_bytes() && (offset % unit() != 0 || row_bytes(metrics.width()) % unit() != 0)) return false;
        return fits_in(data_.size(), offset, std::uint64_t{row_bytes(metrics.width())} * metrics.height());
    }

    // Only for a glyph that has_glyph accepted, and x, y inside it.
    bool pixel(std::size_t glyph, const PcfMetrics& metrics, int x, int y) const
    {
        std::size_t at = offsets_[glyph] + y * row_bytes(metrics.width()) + x / 8;
        // Bytes count within units of the scan unit in the file's byte order; bits
        // within a byte in the file's bit order. Where the two orders differ, the
        // bytes of each unit stand reversed.
        if (swaps_bytes()) at = at / unit() * unit() + (unit() - 1 - at % unit());
        const int bit = x % 8;
        // For x = 10 the byte is the row's second and the bit is 2, so the mask is 0x20 with the
        // most significant bit first and 0x04 otherwise.
        const std::uint8_t mask = most_significant_bit_first() ? 0x80 >> bit : 1 << bit;
        return (data_[at] & mask) != 0;
    }

private:
    std::size_t unit() const { return std::size_t{1} << ((format_ >> 4) & 3); }
    bool most_significant_bit_first() const { return (format_ & pcf_most_significant_bit_first) != 0; }
    bool swaps_bytes() const
    {
        // Equal orders need no swap, and a unit of one byte has nothing to reverse.
        return most_significant_bit_first() != ((format_ & pcf_most_significant_byte_first) != 0) && unit() > 1;
    }

    std::uint32_t format_ = 0;
    // Start of each glyph's rows, in bytes from the start of data_.
    std::vector<std::uint32_t> offsets_;
    // A view into the font's bytes, not a copy.
    std::span<const std::uint8_t> data_;
};

// Glyph numbers by character code; 0xFFFF where there is none.
std::optional<std::map<char32_t, std::size_t>> pcf_encodings(const PcfTable& table, std::size_t glyph_count,
                                                             std::string& error)
{
    FontFileReader r = table.reader();
    const int min_low = r.i16(4), max_low = r.i16(6), min_high = r.i16(8), max_high = r.i16(10);
    // Both halves of a code must fit a byte and the ranges must not be empty. That keeps per_high
    // between 1 and 256, so the divisions below are by no zero, and the number of codes at most
    // 65536.
    auto byte_range = [](int low, int high) { return low >= 0 && low <= high && high <= 255; };
    if (r.overran() || !byte_range(min_low, max_low) || !byte_range(min_high, max_high)) {
        error = "the encodings table's code ranges are damaged";
        return std::nullopt;
    }
    const int per_high = max_low - min_low + 1;
    const std::uint64_t count = std::uint64_t(per_high) * (max_high - min_high + 1);
    if (!fits_in(r.size(), 14, count * 2)) {
        error = "the encodings table is shorter than its " + std::to_string(count) + " codes";
        return std::nullopt;
    }
    std::map<char32_t, std::size_t> glyphs;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint16_t glyph = r.u16(14 + i * 2);
        if (glyph == 0xFFFF) continue;
        // The table runs through all low bytes for each high byte. With both ranges starting at 0
        // and 256 low bytes, entry 300 has high byte 1 and low byte 44, which is code 0x12C.
        const char32_t code = (min_high + i / per_high) << 8 | (min_low + i % per_high);
        // Callers index the metrics and the bitmap offsets with these numbers without another
        // check.
        if (glyph >= glyph_count) {
            error = "code " + hex(code) + " names glyph " + std::to_string(glyph) + " of " +
                    std::to_string(glyph_count);
            return std::nullopt;
        }
        glyphs.emplace(code, glyph);
    }
    return glyphs;
}

}  // namespace

std::optional<UnicodeBitmapFont> read_pcf_font(std::span<const std::uint8_t> bytes, int cell_rows,
                                               std::string& error)
{
    constexpr int cell_width = 8;
    auto tables = pcf_tables(bytes, error);
    if (!tables) return std::nullopt;
    const PcfTable* properties_table = find_table(*tables, pcf_properties, error);
    // Each search runs only if the one before it succeeded, so `error` keeps the name of the first
    // missing table and one test of the last pointer is enough.
    const PcfTable* metrics_table = properties_table ? find_table(*tables, pcf_metrics, error) : nullptr;
    const PcfTable* bitmaps_table = metrics_table ? find_table(*tables, pcf_bitmaps, error) : nullptr;
    const PcfTable* encodings_table = bitmaps_table ? find_table(*tables, pcf_bdf_encodings, error) : nullptr;
    if (!encodings_table) return std::nullopt;

    auto properties = pcf_string_properties(*properties_table, error);
    if (!properties) return std::nullopt;
    auto highest_code = highest_unicode_code(*properties, error);
    if (!highest_code) return std::nullopt;
    auto ascent = pcf_font_ascent(*tables, error);
    if (!ascent) return std::nullopt;
    auto metrics = pcf_metrics_table(*metrics_table, error);
    if (!metrics) return std::nullopt;
    auto bitmaps = PcfBitmaps::read(*bitmaps_table, metrics->size(), error);
    if (!bitmaps) return std::nullopt;
    auto encodings = pcf_encodings(*encodings_table, metrics->size(), error);
    if (!encodings) return std::nullopt;

    UnicodeBitmapFont font;
    font.rows = cell_rows;
    for (const auto& [code, glyph] : *encodings) {
        // Codes past the part shared with Unicode would name the wrong characters, so they are
        // left out without an error.
        if (code > *highest_code) continue;
        const PcfMetrics& m = (*metrics)[glyph];
        // This has to come before has_glyph, which relies on sizes that are not negative.
        if (m.width() < 0 || m.height() < 0) {
            error = "the glyph for " + code_point_name(code) + " has a negative size";
            return std::nullopt;
        }
        if (!bitmaps->has_glyph(glyph, m)) {
            error = "the glyph for " + code_point_name(code) + " lies outside the bitmap data";
            return std::nullopt;
        }
        std::vector<std::uint8_t> cell(cell_rows, 0);
        for (int y = 0; y < m.height(); ++y) {
            for (int x = 0; x < m.width(); ++x) {
                if (!bitmaps->pixel(glyph, m, x, y)) continue;
                const int column = m.left + x;
                // Puts the glyph's baseline on the font's: with a font ascent of 12 and a glyph
                // ascent of 9, its top row is cell row 3. Only set pixels are tested against the
                // cell, so blank edges of a glyph may reach beyond it.
                const int row = *ascent - m.ascent + y;
                if (column < 0 || column >= cell_width || row < 0 || row >= cell_rows) {
                    error = "the glyph for " + code_point_name(code) + " does not fit an 8x" +
                            std::to_string(cell_rows) + " cell";
                    return std::nullopt;
                }
                // The leftmost column is the highest bit; column 3 sets 0x10.
                cell[row] |= 0x80 >> column;
            }
        }
        font.glyphs.emplace(code, std::move(cell));
    }
    return font;
}

}  // namespace korvestan
