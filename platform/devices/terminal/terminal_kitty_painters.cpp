// kitty's graphics protocol, in two ways. Both show the screen as one image.
//  - Frame edits: later changes edit that image in place (a=f). Where the text area is
//    too small for every pixel, the terminal scales the image into a box of cells.
//  - Patches, for terminals that show images but edit no frames: each change is a small
//    image of the changed cells placed over the first. A patch whose cells newer patches
//    all cover is deleted, and past a bound of patches the whole image is sent anew, so
//    they never pile up. The screen is shrunk here, as sixel does, so that patches land
//    on whole cells.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "devices/terminal/terminal_kitty.h"
#include "devices/terminal/terminal_painter.h"
#include "devices/terminal/terminal_probe.h"

namespace korvestan {

namespace {

constexpr std::uint32_t image_id = 4242;
// Patches have higher ids, so the terminal shows them above the image and the newer
// above the older.
constexpr std::uint32_t first_patch_id = image_id + 1;
constexpr std::size_t most_patches = 256;

class KittyPainter : public TerminalPainter {
public:
    explicit KittyPainter(bool passthrough) : passthrough_(passthrough) {}

    OutputSize output_size(const PictureSpace& space) const override
    {
        return {space.columns * space.cell_width, space.rows * space.cell_height};
    }

    IntPoint screen_pixel_at(double x, double y) const override
    {
        const int cw = space_.cell_width, ch = space_.cell_height;
        const double left = placement_.column * cw + placement_.x_offset, top = placement_.row * ch + placement_.y_offset;
        // In a box of cells the terminal scales the image to fill it.
        const double across = placement_.box_columns > 0 ? double(placement_.box_columns * cw) / fit_.width() : 1;
        const double down = placement_.box_rows > 0 ? double(placement_.box_rows * ch) / fit_.height() : 1;
        return fit_.screen_pixel_at((x - left) / across, (y - top) / down);
    }

protected:
    std::string graphics(const std::string& bytes) const { return passthrough_ ? tmux_passthrough(bytes) : bytes; }

    // Pixel for pixel, centred in the space.
    void centre(const PictureSpace& space)
    {
        const OutputSize size = output_size(space);
        const int left = std::max(0, (size.width - fit_.width()) / 2), top = std::max(0, (size.height - fit_.height()) / 2);
        placement_ = {left / space.cell_width, top / space.cell_height, left % space.cell_width, top % space.cell_height, 0, 0, 0};
    }

    bool passthrough_;
    PictureSpace space_;
    PixelFit fit_;
    KittyPlacement placement_;
};

class KittyFrameEditPainter final : public KittyPainter {
public:
    using KittyPainter::KittyPainter;

    void lay_out(const PictureSpace& space, const PixelFit& fit) override
    {
        space_ = space;
        if (fit.down == 1) {
            fit_ = fit;
            centre(space);
            return;
        }
        // Too small for every pixel: the terminal scales the image into a box of cells.
        fit_ = {1, 1, fit.view};
        const OutputSize size = output_size(space);
        const double scale = std::min(double(size.width) / fit_.width(), double(size.height) / fit_.height());
        placement_ = {};
        placement_.box_columns = std::max(1, int(fit_.width() * scale / space.cell_width));
        placement_.box_rows = std::max(1, int(fit_.height() * scale / space.cell_height));
        placement_.column = (space.columns - placement_.box_columns) / 2;
        placement_.row = (space.rows - placement_.box_rows) / 2;
    }

    std::string redraw_all(const Screen& screen) override
    {
        return "\x1B[0m\x1B[2J" + graphics(kitty_delete_image(image_id)) +
               graphics(kitty_first_image(screen, fit_, placement_, image_id));
    }

    std::string update(const Screen& screen, const IntRect& changed) override
    {
        return graphics(kitty_frame_edit(screen, fit_, changed, image_id));
    }

    std::string leave() const override { return graphics(kitty_delete_image(image_id)); }
};

class KittyPatchPainter final : public KittyPainter {
public:
    using KittyPainter::KittyPainter;

    void lay_out(const PictureSpace& space, const PixelFit& fit) override
    {
        space_ = space;
        fit_ = fit;
        centre(space);
        owner_.assign(static_cast<std::size_t>(space.columns) * space.rows, 0);
        cells_owned_.clear();
        next_patch_id_ = first_patch_id;
    }

    std::string redraw_all(const Screen& screen) override
    {
        return "\x1B[0m\x1B[2J" + graphics(kitty_delete_image(image_id)) + anew(screen);
    }

    std::string update(const Screen& screen, const IntRect& changed) override
    {
        const IntRect a = fit_.output_area(changed);
        if (a.is_empty()) return {};
        if (cells_owned_.size() >= most_patches) return anew(screen);
        // The changed pixels in the terminal's pixels, widened to whole cells and
        // clipped to the image.
        const int cw = space_.cell_width, ch = space_.cell_height;
        const int origin_x = placement_.column * cw + placement_.x_offset;
        const int origin_y = placement_.row * ch + placement_.y_offset;
        const int first_column = (origin_x + a.left) / cw, last_column = (origin_x + a.right - 1) / cw;
        const int first_row = (origin_y + a.top) / ch, last_row = (origin_y + a.bottom - 1) / ch;
        const int left = std::max(first_column * cw, origin_x), top = std::max(first_row * ch, origin_y);
        const int right = std::min((last_column + 1) * cw, origin_x + fit_.width());
        const int bottom = std::min((last_row + 1) * ch, origin_y + fit_.height());
        const IntRect patch{left - origin_x, top - origin_y, right - origin_x, bottom - origin_y};
        const std::uint32_t id = next_patch_id_++;
        const KittyPlacement at{first_column, first_row, left - first_column * cw, top - first_row * ch, 0, 0, 1};
        std::string out = graphics(kitty_image(screen, fit_, patch, at, id));
        for (int row = first_row; row <= last_row; ++row)
            for (int column = first_column; column <= last_column; ++column) take_cell(row, column, id, out);
        return out;
    }

    std::string leave() const override
    {
        std::string out = graphics(kitty_delete_image(image_id));
        for (const auto& [id, count] : cells_owned_) out += graphics(kitty_delete_image(id));
        return out;
    }

private:
    // The whole image again, over the patches, which then go.
    std::string anew(const Screen& screen)
    {
        std::string out = graphics(kitty_first_image(screen, fit_, placement_, image_id));
        for (const auto& [id, count] : cells_owned_) out += graphics(kitty_delete_image(id));
        std::fill(owner_.begin(), owner_.end(), 0);
        cells_owned_.clear();
        next_patch_id_ = first_patch_id;
        return out;
    }

    void take_cell(int row, int column, std::uint32_t id, std::string& out)
    {
        if (row < 0 || row >= space_.rows || column < 0 || column >= space_.columns) return;
        std::uint32_t& owner = owner_[static_cast<std::size_t>(row) * space_.columns + column];
        if (owner != 0) {
            const auto old = cells_owned_.find(owner);
            if (old != cells_owned_.end() && --old->second == 0) {
                out += graphics(kitty_delete_image(owner));
                cells_owned_.erase(old);
            }
        }
        owner = id;
        ++cells_owned_[id];
    }

    std::vector<std::uint32_t> owner_;  // for each cell of the space, the patch on top there
    std::unordered_map<std::uint32_t, int> cells_owned_;
    std::uint32_t next_patch_id_ = first_patch_id;
};

}  // namespace

std::unique_ptr<TerminalPainter> make_kitty_frame_edit_painter(bool passthrough)
{
    return std::make_unique<KittyFrameEditPainter>(passthrough);
}

std::unique_ptr<TerminalPainter> make_kitty_patch_painter(bool passthrough)
{
    return std::make_unique<KittyPatchPainter>(passthrough);
}

}  // namespace korvestan
