// Character cells: two pixels a cell in half blocks (or one colour, where there are
// none); rewrites the cells whose colours changed.
#include <optional>

#include "devices/terminal/terminal_painter.h"

namespace korvestan {

namespace {

class CellsPainter final : public TerminalPainter {
public:
    CellsPainter(CellColours colours, CellShape shape) : colours_(colours), shape_(shape) {}

    OutputSize output_size(const PictureSpace& space) const override { return {space.columns, space.rows * 2}; }
    void lay_out(const PictureSpace& space, const PixelFit& fit) override
    {
        space_ = space;
        canvas_.emplace(space.columns, space.rows, colours_, fit, shape_);
    }
    std::string redraw_all(const Screen& screen) override { return canvas_ ? canvas_->redraw(screen) : ""; }
    std::string update(const Screen& screen, const IntRect& changed) override
    {
        return canvas_ ? canvas_->update(screen, changed) : "";
    }
    std::string leave() const override { return {}; }
    // Each cell is two output pixels, its top and bottom halves.
    IntPoint screen_pixel_at(double x, double y) const override
    {
        if (!canvas_) return {0, 0};
        return canvas_->fit().screen_pixel_at(x / space_.cell_width - canvas_->first_column(),
                                              2 * (y / space_.cell_height - canvas_->first_row()));
    }

private:
    CellColours colours_;
    CellShape shape_;
    PictureSpace space_;
    std::optional<CellCanvas> canvas_;
};

}  // namespace

std::unique_ptr<TerminalPainter> make_cells_painter(CellColours colours, CellShape shape)
{
    return std::make_unique<CellsPainter>(colours, shape);
}

}  // namespace korvestan
