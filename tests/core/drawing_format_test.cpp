// The drawing file's first line and its codes: what is a drawing, what is newer, and
// which codes bring the screen back.
#include <gtest/gtest.h>

#include <string>

#include "core/drawing_format.h"

using namespace korvestan;

namespace {

// The span borrows the string's characters, so the string must outlive it. Its length comes from
// size(), so zero bytes inside the string are kept.
std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(std::span<const std::uint8_t> codes) { return {codes.begin(), codes.end()}; }

}  // namespace

// Version 1 must be followed directly by the newline, and what comes after that is codes, even if
// it reads like a second header. A higher version may have more on its line: "12 zoom=2" still
// gives version 12, but no codes. Whatever is not a drawing gives version 0 and no codes.
TEST(DrawingFormat, TheFirstLineSaysWhatTheFileIs)
{
    // The PNG row passes its length of 16, since a plain literal would end at its first zero byte.
    const struct {
        const char* name;
        std::string bytes;
        DrawingCheck check;
        int version;
        std::string codes;
    } cases[] = {
        {"a drawing", "KORVESTAN drawing 1\nMMPP\x1bKK", DrawingCheck::ok, 1, "MMPP\x1bKK"},
        {"the header alone", "KORVESTAN drawing 1\n", DrawingCheck::ok, 1, ""},
        {"codes that look like a header", "KORVESTAN drawing 1\nKORVESTAN drawing 2\n", DrawingCheck::ok, 1,
         "KORVESTAN drawing 2\n"},
        {"a newer version", "KORVESTAN drawing 2\nMM", DrawingCheck::newer_version, 2, ""},
        {"a newer version with more on its line", "KORVESTAN drawing 12 zoom=2\nMM", DrawingCheck::newer_version, 12, ""},
        {"nothing", "", DrawingCheck::not_a_drawing, 0, ""},
        {"no end of line", "KORVESTAN drawing 1", DrawingCheck::not_a_drawing, 0, ""},
        {"more after version 1's number", "KORVESTAN drawing 1 x\nMM", DrawingCheck::not_a_drawing, 0, ""},
        {"version 0", "KORVESTAN drawing 0\nMM", DrawingCheck::not_a_drawing, 0, ""},
        {"no number", "KORVESTAN drawing \nMM", DrawingCheck::not_a_drawing, 0, ""},
        {"a carriage return", "KORVESTAN drawing 1\r\nMM", DrawingCheck::not_a_drawing, 0, ""},
        {"a PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), DrawingCheck::not_a_drawing, 0, ""},
        {"a text file", "KORVESTAN is a drawing program\n", DrawingCheck::not_a_drawing, 0, ""},
        {"a key journal", "MMMPPP\x1b", DrawingCheck::not_a_drawing, 0, ""},
        {"a first line too long", "KORVESTAN drawing 1" + std::string(100, ' ') + "\n", DrawingCheck::not_a_drawing, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes belong to the table, which outlives the result, so the codes may point into
        // them.
        const DrawingBytes read = read_drawing_bytes(bytes_of(c.bytes));
        EXPECT_EQ(read.check, c.check);
        EXPECT_EQ(read.version, c.version);
        EXPECT_EQ(text_of(read.codes), c.codes);
    }
}

// A 0 byte opens a key of two codes. "MM\0" therefore ends in half a key and replays as "MM",
// while "\0\0" is whole and stays. In "M\0\x1b" the 27 counts as the second code for the half-key
// check, yet the replay drops it as an Esc and keeps the 0.
TEST(DrawingFormat, TheReplayLeavesOutEachSessionsEscAndAKeyCutInHalf)
{
    // The literal is split after \x1b because 4 is a hexadecimal digit and would otherwise become
    // part of the escape.
    const struct {
        const char* name;
        std::string codes;
        bool half_key;
        std::string replay;
    } cases[] = {
        {"one session", "MMPP\x1b", false, "MMPP"},
        {"sessions after sessions", "MM\x1bPP\x1b" "4KK", false, "MMPP4KK"},
        {"arrows", std::string("\0H\0M\x1b", 5), false, std::string("\0H\0M", 4)},
        {"a key cut in half", std::string("MM\0", 3), true, "MM"},
        {"an arrow then a key cut in half", std::string("\0H\0", 3), true, std::string("\0H", 2)},
        {"a key whose second code is 0, whole", std::string("\0\0", 2), false, std::string("\0\0", 2)},
        {"an Esc whose first code came alone", std::string("M\0\x1b", 3), false, std::string("M\0", 2)},
        {"nothing", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ends_in_half_key(bytes_of(c.codes)), c.half_key);
        const std::vector<std::uint8_t> replay = codes_to_replay(bytes_of(c.codes));
        EXPECT_EQ(text_of(replay), c.replay);
    }
}
