/*
 * Encodes a rectangle of output pixels as one sixel image. A first pass over the pixels finds the
 * colours in use and defines their registers. A second goes down in bands of six rows, drawing
 * each band once for every colour present in it, one pass over the other, with equal columns
 * joined into runs.
 */
#include "devices/terminal/terminal_sixel.h"

#include <array>
#include <vector>

namespace korvestan {

namespace {

// A run of one sixel character; repeats of four or more are cheaper counted.
void append_run(std::string& out, char sixel, int count)
{
    // At three a count saves nothing: "!3~" is as long as "~~~".
    if (count >= 4) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// Sixel colours go from 0 to 100; adding 127, half of 255, rounds to the nearest, so 170 gives 67.
int percent(std::uint8_t v) { return (v * 100 + 127) / 255; }

}  // namespace

std::string sixel_image(const Screen& screen, const PixelFit& fit, const IntRect& a)
{
    if (a.is_empty()) return {};
    const int width = a.width(), height = a.height();
    // 1:1 pixels (9), and pixels no colour sets keep what was there (1).
    std::string out = "\x1BP9;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
    // Only the registers this image uses: a small edit is mostly its colours otherwise.
    std::array<bool, 16> used{};
    // The colour must be below 16, as it indexes the arrays here unchecked.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) used[fit.colour_at(screen, a.left + x, a.top + y)] = true;
    for (int i = 0; i < 16; ++i) {
        if (!used[i]) continue;
        const Rgb& c = screen.palette[i];
        out += '#' + std::to_string(i) + ";2;" + std::to_string(percent(c.r)) + ";" + std::to_string(percent(c.g)) +
               ";" + std::to_string(percent(c.b));
    }
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width) * 6);
    for (int top = 0; top < height; top += 6) {
        // With a height of 14 the last band has 2 rows. The buffer's other rows then hold old
        // pixels, so the loops below stop at rows.
        const int rows = std::min(6, height - top);
        std::array<bool, 16> present{};
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t c = fit.colour_at(screen, a.left + x, a.top + top + r);
                band[static_cast<std::size_t>(r) * width + x] = c;
                present[c] = true;
            }
        bool first_colour = true;
        for (int colour = 0; colour < 16; ++colour) {
            if (!present[colour]) continue;
            // '$' goes back to the left edge of the same band for the next colour.
            if (!first_colour) out += '$';
            first_colour = false;
            out += '#' + std::to_string(colour);
            char run_char = 0;
            int run = 0;
            int pending_blank = 0;  // '?' runs are written only when something follows them
            for (int x = 0; x < width; ++x) {
                int bits = 0;
                for (int r = 0; r < rows; ++r)
                    if (band[static_cast<std::size_t>(r) * width + x] == colour) bits |= 1 << r;
                // The top row is bit 0: rows 0 and 2 set give 5, the character 'D'.
                const char sixel = static_cast<char>('?' + bits);
                if (sixel == run_char) {
                    ++run;
                    continue;
                }
                if (run_char == '?') {
                    pending_blank = run;
                } else if (run > 0) {
                    if (pending_blank) append_run(out, '?', pending_blank);
                    pending_blank = 0;
                    append_run(out, run_char, run);
                }
                run_char = sixel;
                run = 1;
            }
            // Blanks at the end of a line are left out, since '$', '-' or the image's end follows.
            if (run_char != '?') {
                if (pending_blank) append_run(out, '?', pending_blank);
                append_run(out, run_char, run);
            }
        }
        // '-' starts the next band, so none follows the last.
        if (top + 6 < height) out += '-';
    }
    out += "\x1B\\";
    return out;
}

}  // namespace korvestan
