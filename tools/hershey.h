#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stroked_font.h"

namespace korvestan {

struct HersheyVertex {
    int x = 0;
    int y = 0;
    bool pen_down = false;  // false starts a stroke; the first vertex of a glyph always does
    bool operator==(const HersheyVertex&) const = default;
};

// One record of a .jhf file, coordinates as the file gives them (y grows downwards).
struct HersheyGlyph {
    int number = 0;
    int left = 0;
    int right = 0;
    std::vector<HersheyVertex> vertices;
    bool operator==(const HersheyGlyph&) const = default;
};

// Reads every record of a .jhf text, in file order. Records may be wrapped over
// several lines. On failure `error` says which record and why.
std::optional<std::vector<HersheyGlyph>> parse_jhf(std::string_view text, std::string& error);

// Where a font's records sit and where its capitals stand, in Hershey coordinates.
// The defaults describe the Roman triplex font.
struct HersheyLayout {
    int first_char = 32;  // the character of the first record
    int last_char = 126;  // records after this one are left out
    int cap_line = -12;   // top of the capitals
    int baseline = 9;     // bottom of the capitals
};

// The glyphs as a stroked font at one font unit per pixel. Fails when the records
// are too few or a coordinate does not fit the font file.
std::optional<StrokedFont> stroked_font_from_hershey(const std::vector<HersheyGlyph>& glyphs,
                                                     const HersheyLayout& layout, std::string& error);

}  // namespace korvestan
