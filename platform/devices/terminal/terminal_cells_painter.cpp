// Character cells: two pixels a cell in half blocks; rewrites the cells whose colours changed.
#include <optional>

#include "devices/terminal/terminal_painter.h"

namespace korvestan {

namespace {

class CellsPainter final : public TerminalPainter {
public:
    explicit CellsPainter(CellColours colours) : colours_(colours) {}

    OutputSize output_size(const PictureSpace& space) const override { return {space.columns, space.rows * 2}; }
    void lay_out(const PictureSpace& space, const PixelFit& fit) override
    {
        canvas_.emplace(space.columns, space.rows, colours_, fit);
    }
    std::string redraw_all(const Screen& screen) override { return canvas_ ? canvas_->redraw(screen) : ""; }
    std::string update(const Screen& screen, const IntRect& changed) override
    {
        return canvas_ ? canvas_->update(screen, changed) : "";
    }
    std::string leave() const override { return {}; }

private:
    CellColours colours_;
    std::optional<CellCanvas> canvas_;
};

}  // namespace

std::unique_ptr<TerminalPainter> make_cells_painter(CellColours colours) { return std::make_unique<CellsPainter>(colours); }

}  // namespace korvestan
