// make_bitmap_fonts FONT8x8.pcf.gz FONT8x16.pcf.gz OUTPUT.cpp: converts the two
// built-in bitmap fonts into a C++ source indexed by code page 437 code.
#include <cstdio>
#include <fstream>
#include <string>

#include "bitmap_font_sources.h"
#include "freetype_font.h"

namespace {

// Returns the exit status, so main can report and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "make_bitmap_fonts: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Both fonts are read and converted before the output is opened, so a font that fails leaves an
// existing output file untouched.
int main(int argc, char** argv)
{
    using namespace korvestan;
    if (argc != 4) return fail("usage: make_bitmap_fonts FONT8x8.pcf.gz FONT8x16.pcf.gz OUTPUT.cpp");
    const std::string path_8x8 = argv[1];
    const std::string path_8x16 = argv[2];
    const std::string output_path = argv[3];

    std::string error;
    auto unicode_8x8 = read_bitmap_font(path_8x8, 8, error);
    if (!unicode_8x8) return fail(error);
    auto font_8x8 = cp437_font<8>(*unicode_8x8, error);
    // Errors from cp437_font do not name the file, unlike those from read_bitmap_font, so the path
    // is added here.
    if (!font_8x8) return fail(path_8x8 + ": " + error);

    auto unicode_8x16 = read_bitmap_font(path_8x16, 16, error);
    if (!unicode_8x16) return fail(error);
    // Has to come before the conversion, which copies the glyphs as they stand.
    draw_double_box_lines_single(*unicode_8x16);
    auto font_8x16 = cp437_font<16>(*unicode_8x16, error);
    if (!font_8x16) return fail(path_8x16 + ": " + error);

    const std::string source = bitmap_fonts_source(*font_8x8, *font_8x16);
    std::ofstream output(output_path, std::ios::binary | std::ios::trunc);
    output << source;
    output.close();
    // Closing flushes the stream, so this test catches a failed open, write or flush.
    if (!output) return fail("cannot write " + output_path);
    return 0;
}
