/*
 * Reads a PSF version 1 font from memory into a map from characters to glyph rows. The header
 * gives the number and height of the glyphs, whose end is where the Unicode table starts; that
 * table is then walked once, in glyph order. Any mismatch in length sets `error` and gives no
 * font.
 */
#include "psf_font.h"

#include <vector>

#include "font_file_reader.h"

namespace korvestan {

namespace {

constexpr std::uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr std::uint8_t psf1_512_glyphs = 0x01;
constexpr std::uint8_t psf1_has_table = 0x02;
constexpr std::uint8_t psf1_has_sequences = 0x04;
constexpr std::uint16_t psf1_separator = 0xFFFF;
constexpr std::uint16_t psf1_sequence_start = 0xFFFE;

}  // namespace

std::optional<UnicodeBitmapFont> read_psf1_font(std::span<const std::uint8_t> bytes, std::string& error)
{
    FontFileReader r(bytes, false);
    if (r.size() < 4 || r.u8(0) != psf1_magic[0] || r.u8(1) != psf1_magic[1]) {
        error = "not a PSF version 1 font";
        return std::nullopt;
    }
    const std::uint8_t mode = r.u8(2);
    const std::size_t rows = r.u8(3);
    const std::size_t glyph_count = (mode & psf1_512_glyphs) ? 512 : 256;
    // Either flag means that a table follows. Without one no glyph could be tied to a character.
    if (!(mode & (psf1_has_table | psf1_has_sequences))) {
        error = "the font has no Unicode table";
        return std::nullopt;
    }
    if (rows == 0) {
        error = "the glyphs have no rows";
        return std::nullopt;
    }
    if (!fits_in(r.size(), 4, glyph_count * rows)) {
        error = "the file is shorter than its " + std::to_string(glyph_count) + " glyphs of " +
                std::to_string(rows) + " rows";
        return std::nullopt;
    }

    UnicodeBitmapFont font;
    font.rows = static_cast<int>(rows);
    // After the glyphs: for each glyph its characters, then optional sequences that
    // each start with 0xFFFE, then 0xFFFF.
    std::uint64_t at = 4 + glyph_count * rows;
    for (std::size_t glyph = 0; glyph < glyph_count; ++glyph) {
        auto rows_of_glyph = r.piece(4 + glyph * rows, rows);
        bool in_sequences = false;
        // A glyph's entry of 0x41, 0xFFFE, 0x65, 0x301, 0xFFFF maps only 0x41. Once a sequence
        // starts, the rest is skipped up to the separator, as the map holds single characters.
        for (;; at += 2) {
            const std::uint16_t value = r.u16(at);
            if (r.overran()) {
                error = "the Unicode table ends before glyph " + std::to_string(glyph);
                return std::nullopt;
            }
            if (value == psf1_separator) break;
            if (value == psf1_sequence_start) in_sequences = true;
            if (in_sequences) continue;
            // If several glyphs claim one character, the first keeps it.
            font.glyphs.emplace(value, std::vector<std::uint8_t>(rows_of_glyph.begin(), rows_of_glyph.end()));
        }
        // Steps over the separator, which the break left unread.
        at += 2;
    }
    if (at != r.size()) {
        error = "the file goes on after the Unicode table";
        return std::nullopt;
    }
    return font;
}

}  // namespace korvestan
