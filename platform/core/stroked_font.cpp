/*
 * Converts a stroked font between its in-memory form and a compact byte format, and finds glyphs
 * by character. Reading checks the header, then the exact total size, and only then decodes the
 * tables, so the two decoding helpers index without bounds checks of their own. Glyphs refer to
 * their strokes by index into one shared point list, and reading makes sure each such range lies
 * inside it. Writing emits the same layout in the same order.
 */
#include "core/stroked_font.h"

#include <cstddef>

#include "core/byte_order.h"

namespace korvestan {

namespace {

// Layout, all numbers little-endian:
//   0  "KVSF"
//   4  u16 version
//   6  u16 glyph count
//   8  u16 point count
//  10  u8 first character, u8 cap height, u8 descent
//  13  glyphs, 5 bytes each: u8 advance, u16 first point, u16 point count
//      points, 3 bytes each: s8 x, s8 y, u8 pen (0 moves, 1 draws)
constexpr std::uint8_t magic[4] = {'K', 'V', 'S', 'F'};
constexpr std::uint16_t current_version = 1;
constexpr std::size_t header_size = 13;
constexpr std::size_t glyph_size = 5;
constexpr std::size_t point_size = 3;
constexpr std::size_t max_file_size = 64 * 1024;
constexpr std::uint8_t pen_up = 0;
constexpr std::uint8_t pen_down = 1;

StrokedGlyph glyph_at(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return StrokedGlyph{bytes[offset], read_u16le(bytes, offset + 1), read_u16le(bytes, offset + 3)};
}

std::optional<StrokePoint> point_at(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    const std::uint8_t pen = bytes[offset + 2];
    if (pen != pen_up && pen != pen_down) return std::nullopt;
    return StrokePoint{static_cast<std::int8_t>(bytes[offset]), static_cast<std::int8_t>(bytes[offset + 1]),
                       pen == pen_down};
}

}  // namespace

const StrokedGlyph* StrokedFont::glyph(unsigned char c) const
{
    // With first_char 32 and 95 glyphs, character 126 is index 94, the last one, and 127 gives
    // null.
    if (c < first_char || c - first_char >= static_cast<int>(glyphs.size())) return nullptr;
    return &glyphs[c - first_char];
}

std::optional<StrokedFont> read_stroked_font(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > max_file_size || bytes.size() < header_size) return std::nullopt;
    for (std::size_t i = 0; i < sizeof magic; ++i)
        if (bytes[i] != magic[i]) return std::nullopt;
    if (read_u16le(bytes, 4) != current_version) return std::nullopt;

    const std::size_t glyph_count = read_u16le(bytes, 6);
    const std::size_t point_count = read_u16le(bytes, 8);
    StrokedFont font;
    font.first_char = bytes[10];
    font.cap_height = bytes[11];
    font.descent = bytes[12];
    // The last character code must fit in a byte: from 32, 224 glyphs end at 255 and pass, 225 do
    // not.
    if (glyph_count == 0 || font.first_char + glyph_count > 256) return std::nullopt;
    // The size must match exactly, so trailing bytes are refused as well as missing ones: 2 glyphs
    // and 10 points need 13 + 10 + 30 = 53 bytes.
    if (bytes.size() != header_size + glyph_count * glyph_size + point_count * point_size) return std::nullopt;

    const std::size_t points_offset = header_size + glyph_count * glyph_size;
    // Points come before glyphs although the file stores them after, because the glyph checks look
    // at the pen of a glyph's first point.
    for (std::size_t i = 0; i < point_count; ++i) {
        auto point = point_at(bytes, points_offset + i * point_size);
        if (!point) return std::nullopt;
        font.points.push_back(*point);
    }
    for (std::size_t i = 0; i < glyph_count; ++i) {
        const StrokedGlyph glyph = glyph_at(bytes, header_size + i * glyph_size);
        // A glyph without points may have first_point equal to point_count; the next check tests
        // its count first and so does not index past the end.
        if (glyph.first_point + std::size_t{glyph.point_count} > point_count) return std::nullopt;
        // A glyph that began with a drawing point would draw from wherever the last one ended.
        if (glyph.point_count > 0 && font.points[glyph.first_point].pen_down) return std::nullopt;
        font.glyphs.push_back(glyph);
    }
    return font;
}

std::vector<std::uint8_t> write_stroked_font(const StrokedFont& font)
{
    std::vector<std::uint8_t> out(std::begin(magic), std::end(magic));
    append_u16le(out, current_version);
    // The file holds both counts in 16 bits, so a font to be written must have at most 65535
    // glyphs and 65535 points.
    append_u16le(out, static_cast<std::uint16_t>(font.glyphs.size()));
    append_u16le(out, static_cast<std::uint16_t>(font.points.size()));
    out.push_back(font.first_char);
    out.push_back(font.cap_height);
    out.push_back(font.descent);
    for (const auto& glyph : font.glyphs) {
        out.push_back(glyph.advance);
        append_u16le(out, glyph.first_point);
        append_u16le(out, glyph.point_count);
    }
    for (const auto& point : font.points) {
        out.push_back(static_cast<std::uint8_t>(point.x));
        out.push_back(static_cast<std::uint8_t>(point.y));
        out.push_back(point.pen_down ? pen_down : pen_up);
    }
    return out;
}

}  // namespace korvestan
