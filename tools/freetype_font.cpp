/*
 * Loads a bitmap font through FreeType and copies its glyphs into fixed cells of one byte per row,
 * keyed by character. read_bitmap_font opens the face, selects a size and the Unicode charmap,
 * then walks that charmap. Each load reuses the face's one glyph slot, so place_glyph copies the
 * pixels out before the next load. A failure at any step sets `error` and returns nothing, never a
 * partly read font.
 */
#include "freetype_font.h"

#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace korvestan {

namespace {

constexpr int cell_width = 8;

std::string code_point_name(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// unique_ptr calls its deleter only for a non-null pointer, so neither of these deleters needs a
// null check.
struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;

// FreeType's own texts for its error codes, which its library may be built without.
#undef FTERRORS_H_
// The error header expands its list through these three macros, so including it below fills
// freetype_errors with one code and text per row.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST };
const struct {
    FT_Error code;
    const char* text;
} freetype_errors[] =
#include FT_ERRORS_H

std::string freetype_message(FT_Error code)
{
    for (const auto& e : freetype_errors)
        if (e.code == code) return e.text;
    return "FreeType error " + std::to_string(code);
}

// The glyph's inked pixels ORed into `cell`; false when one falls outside it.
bool place_glyph(const FT_GlyphSlotRec& slot, int ascent, std::vector<std::uint8_t>& cell)
{
    const FT_Bitmap& bitmap = slot.bitmap;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        // The pitch is the distance in bytes between rows and may include padding. The caller has
        // already refused a negative one, which this cast could not carry.
        const unsigned char* row = bitmap.buffer + y * static_cast<unsigned>(bitmap.pitch);
        for (unsigned x = 0; x < bitmap.width; ++x) {
            // The leftmost pixel is the top bit: x = 10 tests byte 1 with 0x80 >> 2, which is
            // 0x20.
            if (!(row[x / 8] & (0x80 >> (x % 8)))) continue;
            const int column = slot.bitmap_left + static_cast<int>(x);
            const int line = ascent - slot.bitmap_top + static_cast<int>(y);
            // Blank pixels were skipped above, so a bitmap larger than the cell still passes if
            // its ink fits.
            if (column < 0 || column >= cell_width || line < 0 || line >= static_cast<int>(cell.size())) return false;
            cell[line] |= static_cast<std::uint8_t>(0x80 >> column);
        }
    }
    return true;
}

}  // namespace

std::optional<UnicodeBitmapFont> read_bitmap_font(const std::string& path, int cell_rows, std::string& error)
{
    FT_Library raw_library = nullptr;
    if (FT_Error code = FT_Init_FreeType(&raw_library)) {
        error = "cannot start FreeType: " + freetype_message(code);
        return std::nullopt;
    }
    // Declared before the face so that it is destroyed after it; a face must be released while its
    // library is alive.
    Library library(raw_library);
    FT_Face raw_face = nullptr;
    if (FT_Error code = FT_New_Face(library.get(), path.c_str(), 0, &raw_face)) {
        error = "cannot read the font " + path + ": " + freetype_message(code);
        return std::nullopt;
    }
    Face face(raw_face);
    if (!FT_HAS_FIXED_SIZES(face) || FT_IS_SCALABLE(face)) {
        error = path + " is not a bitmap font";
        return std::nullopt;
    }
    // The metrics and glyph loads below depend on the selected size; index 0 is the first one in
    // the file.
    if (FT_Error code = FT_Select_Size(face.get(), 0)) {
        error = path + ": cannot select its size: " + freetype_message(code);
        return std::nullopt;
    }
    if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE)) {
        error = path + ": the font's encoding is not a part of Unicode";
        return std::nullopt;
    }
    // FreeType gives metrics in 64ths of a pixel: 768 means 12 pixels.
    const int ascent = static_cast<int>(face->size->metrics.ascender / 64);

    UnicodeBitmapFont font;
    font.rows = cell_rows;
    FT_UInt glyph = 0;
    // A glyph index of 0 marks the end of the charmap.
    for (FT_ULong code = FT_Get_First_Char(face.get(), &glyph); glyph != 0;
         code = FT_Get_Next_Char(face.get(), code, &glyph)) {
        const char32_t c = static_cast<char32_t>(code);
        if (FT_Error failed = FT_Load_Glyph(face.get(), glyph, FT_LOAD_RENDER | FT_LOAD_MONOCHROME)) {
            error = path + ": cannot load the glyph for " + code_point_name(c) + ": " + freetype_message(failed);
            return std::nullopt;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.pitch < 0) {
            error = path + ": the glyph for " + code_point_name(c) + " is not a one-bit bitmap stored top down";
            return std::nullopt;
        }
        std::vector<std::uint8_t> cell(cell_rows, 0);
        if (!place_glyph(*face->glyph, ascent, cell)) {
            error = path + ": the glyph for " + code_point_name(c) + " does not fit an 8x" +
                    std::to_string(cell_rows) + " cell";
            return std::nullopt;
        }
        font.glyphs.emplace(c, std::move(cell));
    }
    return font;
}

}  // namespace korvestan
