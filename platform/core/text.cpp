/*
 * Draws text in a bitmap font or a stroked one and measures the stroked kind. Bitmap glyphs are
 * filled block by block with their own clipping, and the touched area is marked once at the end;
 * stroked glyphs become line segments handed to draw_line. Drawing and measuring share one scaling
 * rule, so their advances agree.
 */
#include "core/text.h"

#include "core/bitmap_fonts.h"
#include "core/line.h"

namespace korvestan {

namespace {

// Division drops the fraction towards zero: 5 units at size 6 give 30 / 4 = 7, and -5 give -7.
int scaled(int units, int size) { return units * size / stroked_design_size; }

}  // namespace

void draw_bitmap_text(Screen& screen, int x, int y, std::string_view text, int size, std::uint8_t colour)
{
    IntRect drawn{};
    for (unsigned char c : text) {
        const std::uint8_t* glyph = font_8x8[c];
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                if (!(glyph[row] & (0x80 >> column))) continue;
                for (int dy = 0; dy < size; ++dy) {
                    for (int dx = 0; dx < size; ++dx) {
                        const int px = x + column * size + dx, py = y + row * size + dy;
                        if (!Screen::on_screen(px, py)) continue;
                        screen.set_pixel_unmarked(px, py, colour);
                        drawn = drawn.united({px, py, px + 1, py + 1});
                    }
                }
            }
        }
        x += 8 * size;
    }
    screen.mark_changed(drawn);
}

void draw_stroked_text(Screen& screen, const StrokedFont& font, int x, int y, std::string_view text, int size,
                       std::uint8_t colour)
{
    for (unsigned char c : text) {
        const StrokedGlyph* glyph = font.glyph(c);
        if (!glyph) continue;
        // This start value is not drawn from in a font that was read from a file, since each glyph
        // there begins with the pen up.
        IntPoint pen{};
        for (int i = 0; i < glyph->point_count; ++i) {
            const StrokePoint& p = font.points[glyph->first_point + i];
            const IntPoint next{x + scaled(p.x, size), y + scaled(p.y, size)};
            if (p.pen_down) draw_line(screen, pen, next, colour);
            pen = next;
        }
        x += scaled(glyph->advance, size);
    }
}

int stroked_text_width(const StrokedFont& font, std::string_view text, int size)
{
    int width = 0;
    // Each advance is scaled before adding, as in drawing; scaling the sum would round
    // differently. Characters the font lacks add nothing.
    for (unsigned char c : text)
        if (const StrokedGlyph* glyph = font.glyph(c)) width += scaled(glyph->advance, size);
    return width;
}

int stroked_text_height(const StrokedFont& font, int size) { return scaled(font.height(), size); }

}  // namespace korvestan
