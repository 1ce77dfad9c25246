/*
 * Finds the text for a result code by searching a constant table from top to bottom. The text is
 * formatted straight into the caller's buffer, and graphics_error_text wraps that same function,
 * so both give the same wording.
 */
#include "core/error_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace korvestan {

namespace {

struct ErrorRow {
    int code;
    const char* text;
    const char* file;  // appended with ")" after the text's "("
};

constexpr std::array error_rows = {
    ErrorRow{0, "No error", nullptr},
    ErrorRow{-1, "(BGI) graphics not installed", nullptr},
    ErrorRow{-2, "Graphics hardware not detected", nullptr},
    ErrorRow{-3, "Device driver file not found (", driver_file_name},
    ErrorRow{-4, "Invalid device driver file (", driver_file_name},
    ErrorRow{-5, "Not enough memory to load driver", nullptr},
    ErrorRow{-6, "Out of memory in scan fill", nullptr},
    ErrorRow{-7, "Out of memory in flood fill", nullptr},
    ErrorRow{-8, "Font file not found (", font_file_name},
    ErrorRow{-9, "Not enough memory to load font", nullptr},
    ErrorRow{-10, "Invalid graphics mode for selected driver", nullptr},
    ErrorRow{-11, "Graphics error", nullptr},
    ErrorRow{-12, "Graphics I/O error", nullptr},
    ErrorRow{-13, "Invalid font file (", font_file_name},
    ErrorRow{-14, "Invalid font number", nullptr},
    ErrorRow{-16, "Invalid Printer Initialize", nullptr},
    ErrorRow{-17, "Printer Module Not Linked", nullptr},
    ErrorRow{-18, "Invalid File Version Number", nullptr},
};

}  // namespace

// With size 0 there is no room even for the NUL, so out is left untouched. Code -3 gives "Device
// driver file not found (EGAVGA.BGI)"; -15 has no row, so it gives "Graphics error (65521)".
void copy_graphics_error_text(int code, char* out, std::size_t size)
{
    if (size == 0) return;
    for (const ErrorRow& row : error_rows) {
        if (row.code != code) continue;
        std::snprintf(out, size, "%s%s%s", row.text, row.file ? row.file : "", row.file ? ")" : "");
        return;
    }
    // The library's codes are 16-bit words, so a negative code reads as its unsigned twin.
    std::snprintf(out, size, "Graphics error (%u)", static_cast<unsigned>(static_cast<std::uint16_t>(code)));
}

std::string graphics_error_text(int code)
{
    // The longest texts, those for -3 and -10, take 41 characters and a NUL, so nothing is cut
    // here.
    char text[80];
    copy_graphics_error_text(code, text, sizeof text);
    return text;
}

}  // namespace korvestan
