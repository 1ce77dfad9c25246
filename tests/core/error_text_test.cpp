/*
 * Holds the table of codes and the exact texts expected for them, including codes that have no
 * text of their own.
 */
#include <gtest/gtest.h>

#include "core/error_text.h"

using namespace korvestan;

// A code without its own text is shown as an unsigned 16-bit number: -15 gives 65536 - 15 = 65521,
// -32768 gives 32768, and 70000 gives 70000 - 65536 = 4464. Code -11 has the same words but no
// number.
TEST(ErrorText, EveryCodeGivesItsText)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "No error"},
        {-1, "(BGI) graphics not installed"},
        {-2, "Graphics hardware not detected"},
        {-3, "Device driver file not found (EGAVGA.BGI)"},
        {-4, "Invalid device driver file (EGAVGA.BGI)"},
        {-5, "Not enough memory to load driver"},
        {-6, "Out of memory in scan fill"},
        {-7, "Out of memory in flood fill"},
        {-8, "Font file not found (TRIP.CHR)"},
        {-9, "Not enough memory to load font"},
        {-10, "Invalid graphics mode for selected driver"},
        {-11, "Graphics error"},
        {-12, "Graphics I/O error"},
        {-13, "Invalid font file (TRIP.CHR)"},
        {-14, "Invalid font number"},
        {-15, "Graphics error (65521)"},
        {-16, "Invalid Printer Initialize"},
        {-17, "Printer Module Not Linked"},
        {-18, "Invalid File Version Number"},
        {-19, "Graphics error (65517)"},
        {1, "Graphics error (1)"},
        {9, "Graphics error (9)"},
        {-32768, "Graphics error (32768)"},
        {70000, "Graphics error (4464)"},
    };
    // The code is added to the message because the loop has one expectation for the whole table.
    for (const auto& c : cases) EXPECT_EQ(graphics_error_text(c.code), c.text) << "code " << c.code;
}
