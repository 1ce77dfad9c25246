#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvestan {

// One point of a glyph's strokes. x counts from the glyph's left edge, y from the
// font's top line (the capital height above the baseline), downwards. A point with
// pen_down false starts a new stroke; the first point of every glyph does.
struct StrokePoint {
    std::int8_t x = 0;
    std::int8_t y = 0;
    bool pen_down = false;
    bool operator==(const StrokePoint&) const = default;
};

struct StrokedGlyph {
    std::uint8_t advance = 0;         // pixels from this glyph's left edge to the next one's
    std::uint16_t first_point = 0;    // index into StrokedFont::points
    std::uint16_t point_count = 0;
    bool operator==(const StrokedGlyph&) const = default;
};

// A stroked font at its design size: one font unit is one pixel.
struct StrokedFont {
    std::uint8_t first_char = 32;
    std::uint8_t cap_height = 0;  // top line to baseline
    std::uint8_t descent = 0;     // baseline to the lowest descender
    std::vector<StrokedGlyph> glyphs;
    std::vector<StrokePoint> points;

    int height() const { return cap_height + descent; }
    // Null for a character the font does not have.
    const StrokedGlyph* glyph(unsigned char c) const;
    bool operator==(const StrokedFont&) const = default;
};

// The font file format. Reading checks every size, count and offset and gives
// nothing for a damaged file; writing is what the build-time generator uses.
std::optional<StrokedFont> read_stroked_font(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> write_stroked_font(const StrokedFont& font);

}  // namespace korvestan
