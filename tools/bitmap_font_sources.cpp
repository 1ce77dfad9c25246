/*
 * Turns a font keyed by Unicode character into a table of 256 glyphs indexed by code page 437
 * code, and prints two such tables as C++ source text. cp437_font does the lookup and can fail,
 * through an empty optional and `error`. bitmap_fonts_source cannot report failure: it writes the
 * fixed opening and lets append_font_definition add each table to the same string.
 */
#include "bitmap_font_sources.h"

#include <algorithm>
#include <cstdio>

#include "core/cp437.h"
#include "hex_text.h"

namespace korvestan {

template <std::size_t Rows>
std::optional<Cp437Font<Rows>> cp437_font(const UnicodeBitmapFont& font, std::string& error)
{
    if (font.rows != static_cast<int>(Rows)) {
        error = "the font is " + std::to_string(font.rows) + " rows high, not " + std::to_string(Rows);
        return std::nullopt;
    }
    // Starts zeroed, so a code skipped in the loop is left with blank rows.
    Cp437Font<Rows> result{};
    for (int code = 1; code < 256; ++code) {
        if (code == ' ') continue;
        auto found = font.glyphs.find(unicode_from_cp437(static_cast<std::uint8_t>(code)));
        if (found == font.glyphs.end()) continue;
        // The copy below writes size() bytes into an array of exactly Rows, so a glyph of any
        // other height has to stop here.
        if (found->second.size() != Rows) {
            error = "the glyph for code " + std::to_string(code) + " has " + std::to_string(found->second.size()) +
                    " rows";
            return std::nullopt;
        }
        std::copy(found->second.begin(), found->second.end(), result[code].begin());
    }
    return result;
}

// The template's body is visible only in this file, so other files can link only to the sizes
// instantiated here.
template std::optional<Cp437Font<8>> cp437_font<8>(const UnicodeBitmapFont&, std::string&);
template std::optional<Cp437Font<16>> cp437_font<16>(const UnicodeBitmapFont&, std::string&);

namespace {

template <std::size_t Rows>
void append_font_definition(std::string& out, const char* name, const Cp437Font<Rows>& font)
{
    out += "const std::uint8_t " + std::string(name) + "[256][" + std::to_string(Rows) + "] = {\n";
    for (std::size_t code = 0; code < font.size(); ++code) {
        out += "    {";
        for (std::size_t row = 0; row < Rows; ++row) {
            // Each row takes four characters and a terminator, as in 0x3C.
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", font[code][row]);
            out += (row ? ", " : "") + std::string(byte);
        }
        out += "},  // " + hex(code) + "\n";
    }
    out += "};\n";
}

}  // namespace

std::string bitmap_fonts_source(const Cp437Font<8>& font_8x8, const Cp437Font<16>& font_8x16)
{
    std::string out =
        "// Written by make_bitmap_fonts at build time; edits here are lost.\n"
        "// Rows top to bottom, most significant bit leftmost, by code page 437 code.\n"
        "#include \"core/bitmap_fonts.h\"\n\n"
        "namespace korvestan {\n\n";
    append_font_definition(out, "font_8x8", font_8x8);
    out += "\n";
    append_font_definition(out, "font_8x16", font_8x16);
    out += "\n}  // namespace korvestan\n";
    return out;
}

}  // namespace korvestan
