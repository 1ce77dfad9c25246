#pragma once

#include <cstddef>
#include <string>

namespace korvestan {

// The result codes that the library itself gives; the text table knows them all.
enum GraphicsResult : int {
    graphics_ok = 0,
    graphics_not_detected = -2,
    driver_file_not_found = -3,
    driver_file_invalid = -4,
    driver_memory_short = -5,
    graphics_invalid_mode = -10,
    graphics_io_error = -12,
    font_file_not_found = -8,
    font_memory_short = -9,
    font_file_invalid = -13,
    font_number_invalid = -14,
};

inline constexpr const char* driver_file_name = "EGAVGA.BGI";
inline constexpr const char* font_file_name = "TRIP.CHR";

// The text for a result code, file name included where the code names a file.
std::string graphics_error_text(int code);

// The same text in `out`, cut to `size` - 1 bytes and ended by a NUL: for where no
// memory may be left to hold a string (the text that tells of it among them).
void copy_graphics_error_text(int code, char* out, std::size_t size);

}  // namespace korvestan
