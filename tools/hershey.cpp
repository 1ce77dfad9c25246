/*
 * Parses Hershey font text into glyph records and repacks them as a stroked font with one-byte
 * coordinates. parse_jhf runs one JhfReader over the text, and its position and line number carry
 * over from record to record while parse_record consumes one at a time. stroked_font_from_hershey
 * then assigns records to characters by position, not by glyph number, and checks each value's
 * range before narrowing it. Both stages stop at the first fault with `error` set.
 */
#include "hershey.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvestan {

namespace {

// Coordinates are printable characters counted from 'R'; " R" lifts the pen.
constexpr char coordinate_origin = 'R';

bool is_line_break(char c) { return c == '\n' || c == '\r'; }
// 'R' is 82, so the accepted characters stand for -50 (a space) to 44 ('~').
bool is_coordinate(char c) { return c >= ' ' && c <= '~'; }

// A cursor over text that it does not own, so the text must outlive it. line_ stays right although
// number_field moves at_ without take(), because a field it accepts holds only spaces and digits.
class JhfReader {
public:
    explicit JhfReader(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ >= text_.size(); }
    int line() const { return line_; }

    void skip_line_breaks()
    {
        while (!at_end() && is_line_break(text_[at_])) take();
    }

    // A fixed-width number field: spaces, then at least one digit.
    std::optional<int> number_field(std::size_t width)
    {
        // at_ never passes the end of the text, so this subtraction cannot wrap around.
        if (text_.size() - at_ < width) return std::nullopt;
        std::string_view field = text_.substr(at_, width);
        std::size_t digits_from = field.find_first_not_of(' ');
        if (digits_from == std::string_view::npos) return std::nullopt;
        int value = 0;
        // Once digits begin they must fill the field: "  8" gives 8, but "8  " is refused.
        for (char c : field.substr(digits_from)) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // Reached only on success; a refused field leaves the position unchanged.
        at_ += width;
        return value;
    }

    // The next character of a coordinate pair, or nothing at the end of the text.
    // Line breaks inside a record are where it was wrapped.
    std::optional<char> coordinate_char()
    {
        skip_line_breaks();
        if (at_end()) return std::nullopt;
        return take();
    }

    // A record ends with its line.
    bool at_record_end() const { return at_end() || is_line_break(text_[at_]); }

private:
    // Callers check for the end of the text first. Only '\n' advances the line count, so a "\r\n"
    // pair counts once.
    char take()
    {
        char c = text_[at_++];
        if (c == '\n') ++line_;
        return c;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

std::optional<HersheyGlyph> parse_record(JhfReader& reader, std::string& error)
{
    // Taken before anything is read, so an error in a wrapped record names the line where the
    // record starts.
    const std::string where = "line " + std::to_string(reader.line()) + ": ";
    HersheyGlyph glyph;
    auto number = reader.number_field(5);
    if (!number) {
        error = where + "expected a 5-character glyph number";
        return std::nullopt;
    }
    glyph.number = *number;
    // The count includes the leading pair of left and right edges, hence the minimum of 1. A count
    // of 1 is a glyph without vertices, as a space may be.
    auto pair_count = reader.number_field(3);
    if (!pair_count || *pair_count < 1) {
        error = where + "glyph " + std::to_string(glyph.number) + ": expected a 3-character vertex count of at least 1";
        return std::nullopt;
    }

    bool next_is_pen_down = false;
    for (int i = 0; i < *pair_count; ++i) {
        auto x = reader.coordinate_char();
        auto y = reader.coordinate_char();
        if (!x || !y) {
            error = where + "glyph " + std::to_string(glyph.number) + ": fewer coordinates than its count of " +
                    std::to_string(*pair_count);
            return std::nullopt;
        }
        if (!is_coordinate(*x) || !is_coordinate(*y)) {
            error = where + "glyph " + std::to_string(glyph.number) + ": a character that is not a coordinate";
            return std::nullopt;
        }
        // The first pair holds the edges, not a point: "JZ" gives left 74 - 82 = -8 and right 90 -
        // 82 = 8.
        if (i == 0) {
            glyph.left = *x - coordinate_origin;
            glyph.right = *y - coordinate_origin;
        } else if (*x == ' ' && *y == coordinate_origin) {
            // A pen lift uses up one of the counted pairs but adds no vertex; it only makes the
            // next vertex start a new stroke.
            next_is_pen_down = false;
        } else {
            glyph.vertices.push_back({*x - coordinate_origin, *y - coordinate_origin, next_is_pen_down});
            next_is_pen_down = true;
        }
    }
    // Without this check, surplus coordinates would be read as the next record's glyph number.
    if (!reader.at_record_end()) {
        error = where + "glyph " + std::to_string(glyph.number) + ": more coordinates than its count of " +
                std::to_string(*pair_count);
        return std::nullopt;
    }
    return glyph;
}

// For types narrower than int, whose limits convert to int unchanged for the comparison.
template <class T>
bool fits(int value)
{
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

}  // namespace

std::optional<std::vector<HersheyGlyph>> parse_jhf(std::string_view text, std::string& error)
{
    std::vector<HersheyGlyph> glyphs;
    JhfReader reader(text);
    // Line breaks are skipped before each test for the end, so trailing blank lines do not start a
    // record, and an empty text gives an empty list rather than an error.
    for (reader.skip_line_breaks(); !reader.at_end(); reader.skip_line_breaks()) {
        auto glyph = parse_record(reader, error);
        if (!glyph) return std::nullopt;
        glyphs.push_back(std::move(*glyph));
    }
    return glyphs;
}

std::optional<StrokedFont> stroked_font_from_hershey(const std::vector<HersheyGlyph>& glyphs,
                                                     const HersheyLayout& layout, std::string& error)
{
    // Both ends are included: 32 to 126 needs 95 glyphs.
    const int wanted = layout.last_char - layout.first_char + 1;
    if (layout.first_char < 0 || layout.last_char > 255 || wanted < 1) {
        error = "the character range " + std::to_string(layout.first_char) + " to " +
                std::to_string(layout.last_char) + " is not within 0 to 255";
        return std::nullopt;
    }
    if (static_cast<int>(glyphs.size()) < wanted) {
        error = "the font has " + std::to_string(glyphs.size()) + " glyphs; characters " +
                std::to_string(layout.first_char) + " to " + std::to_string(layout.last_char) + " need " +
                std::to_string(wanted);
        return std::nullopt;
    }
    // y grows downwards, so the baseline has the larger value: 9 - (-12) = 21.
    const int cap_height = layout.baseline - layout.cap_line;
    if (cap_height < 1 || cap_height > 255) {
        error = "the capital height " + std::to_string(cap_height) + " does not fit the font file";
        return std::nullopt;
    }

    StrokedFont font;
    font.first_char = static_cast<std::uint8_t>(layout.first_char);
    font.cap_height = static_cast<std::uint8_t>(cap_height);
    // Starting at the baseline keeps the descent at 0, never negative, when no point lies below
    // it.
    int lowest = cap_height;
    for (int i = 0; i < wanted; ++i) {
        const HersheyGlyph& source = glyphs[i];
        const std::string which = "character " + std::to_string(layout.first_char + i) + " (glyph " +
                                  std::to_string(source.number) + "): ";
        const int advance = source.right - source.left;
        if (!fits<std::uint8_t>(advance)) {
            error = which + "advance " + std::to_string(advance) + " is out of range";
            return std::nullopt;
        }
        // Checking the sum covers both the start index and the point count narrowed below, since
        // neither can exceed it.
        if (!fits<std::uint16_t>(static_cast<int>(font.points.size() + source.vertices.size()))) {
            error = which + "the font has more points than its file can hold";
            return std::nullopt;
        }
        StrokedGlyph glyph{static_cast<std::uint8_t>(advance), static_cast<std::uint16_t>(font.points.size()),
                           static_cast<std::uint16_t>(source.vertices.size())};
        for (const auto& vertex : source.vertices) {
            // The origin moves to the left edge and the cap line: with left -8 and cap line -12,
            // the vertex (-3, 9) becomes (5, 21).
            const int x = vertex.x - source.left;
            const int y = vertex.y - layout.cap_line;
            if (!fits<std::int8_t>(x) || !fits<std::int8_t>(y)) {
                error = which + "point (" + std::to_string(x) + ", " + std::to_string(y) + ") is out of range";
                return std::nullopt;
            }
            font.points.push_back({static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), vertex.pen_down});
            lowest = std::max(lowest, y);
        }
        font.glyphs.push_back(glyph);
    }
    if (!fits<std::uint8_t>(lowest - cap_height)) {
        error = "the descent " + std::to_string(lowest - cap_height) + " does not fit the font file";
        return std::nullopt;
    }
    font.descent = static_cast<std::uint8_t>(lowest - cap_height);
    return font;
}

}  // namespace korvestan
