// Sixel: the whole picture once; then, for each change, an image of whole cells in whole
// six-row bands, every pixel of it set, so that a terminal that paints a sixel's last band
// whole, or whole cells, paints nothing past the screen's real pixels.
#include <algorithm>

#include "devices/terminal/terminal_painter.h"
#include "devices/terminal/terminal_probe.h"
#include "devices/terminal/terminal_sixel.h"

namespace korvestan {

namespace {

constexpr int band = 6;

int round_up(int value, int step) { return (value + step - 1) / step * step; }

class SixelPainter final : public TerminalPainter {
public:
    SixelPainter(bool passthrough, OutputSize limit) : passthrough_(passthrough), limit_(limit) {}

    OutputSize output_size(const PictureSpace& space) const override
    {
        OutputSize size = area_size(space);
        // A terminal shows nothing of an image larger than it takes (xterm: the whole
        // window white once a new size makes the picture that large).
        if (limit_.width > 0 && limit_.height > 0) {
            size.width = std::min(size.width, limit_.width);
            size.height = std::min(size.height, limit_.height);
        }
        return size;
    }

    void lay_out(const PictureSpace& space, const PixelFit& fit) override
    {
        space_ = space;
        fit_ = fit;
        const OutputSize size = area_size(space);
        column_ = std::max(0, (size.width - fit.width()) / 2 / space.cell_width);
        row_ = std::max(0, (size.height - fit.height()) / 2 / space.cell_height);
    }

    std::string redraw_all(const Screen& screen) override
    {
        // The cursor is placed with the image: through tmux, in the terminal outside.
        return "\x1B[0m\x1B[2J" +
               graphics(cursor_to(row_, column_) + sixel_image(screen, fit_, {0, 0, fit_.width(), fit_.height()}));
    }

    std::string update(const Screen& screen, const IntRect& changed) override
    {
        const IntRect area = edit_area(fit_.output_area(changed));
        if (area.is_empty()) return {};
        return graphics(cursor_to(row_ + area.top / space_.cell_height, column_ + area.left / space_.cell_width) +
                        sixel_image(screen, fit_, area));
    }

    std::string leave() const override { return {}; }

    IntPoint screen_pixel_at(double x, double y) const override
    {
        return fit_.screen_pixel_at(x - column_ * space_.cell_width, y - row_ * space_.cell_height);
    }

private:
    static OutputSize area_size(const PictureSpace& space)
    {
        // The last row stays free: an image that reaches it would scroll the terminal.
        const int rows = space.reaches_last_row ? std::max(space.rows - 1, 1) : space.rows;
        return {space.columns * space.cell_width, rows * space.cell_height};
    }

    // Whole cells across, and down from a cell's top to a cell's bottom (or the
    // picture's) in whole bands: some terminals replace whole cells, and others paint
    // a sixel's last band whole. Where the change is too near the picture's bottom for
    // that, the edit starts a cell higher, and so on. Only where no start allows it (a
    // picture whose height is no multiple of six) does the last band stop short, at the
    // picture's own bottom edge.
    IntRect edit_area(const IntRect& a) const
    {
        if (a.is_empty()) return {};
        const int cw = space_.cell_width, ch = space_.cell_height, picture = fit_.height();
        const int left = a.left / cw * cw;
        const int right = std::min(round_up(a.right, cw), fit_.width());
        for (int top = a.top / ch * ch; top >= 0; top -= ch)
            for (int bottom = round_up(a.bottom, ch);; bottom += ch) {
                const int end = std::min(bottom, picture);
                if ((end - top) % band == 0) return {left, top, right, end};
                if (bottom >= picture) break;
            }
        const int top = a.top / ch * ch;
        return {left, top, right, std::min(top + round_up(a.bottom - top, band), picture)};
    }

    std::string graphics(const std::string& bytes) const { return passthrough_ ? tmux_passthrough(bytes) : bytes; }

    bool passthrough_;
    OutputSize limit_;
    PictureSpace space_;
    PixelFit fit_;
    int column_ = 0, row_ = 0;
};

}  // namespace

std::unique_ptr<TerminalPainter> make_sixel_painter(bool passthrough, OutputSize limit)
{
    return std::make_unique<SixelPainter>(passthrough, limit);
}

}  // namespace korvestan
