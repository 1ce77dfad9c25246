// The thumbnail device: the program runs over a drawing's codes, and the finished
// screen becomes a small PNG, as a file manager asks a thumbnailer for one.
//  - no display and no input: the codes come from the drawing as they are read, as
//    many a wait as the queue holds, then Esc;
//  - the picture is at most the size asked on its longer side and never larger than
//    the screen, each pixel the average of the screen area under it;
//  - the file is written whole or not at all (a temporary file renamed into place);
//  - a termination signal ends the run, and nothing is written.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/escape_code.h"
#include "core/escaped_text.h"
#include "core/thumbnail_scale.h"
#include "devices/device.h"
#include "devices/png_encoding.h"
#include "os/output_file.h"
#include "os/termination.h"

namespace korvestan {

namespace {

class ThumbnailDevice final : public DisplayDevice {
public:
    ThumbnailDevice(std::unique_ptr<CodeSource> codes, std::string png_path, int size)
        : codes_(std::move(codes)), path_(std::move(png_path)), size_(thumbnail_size(size))
    {
    }

    void present(const Screen& screen, const IntRect&) override
    {
        // Shown once every code is taken: the finished drawing.
        if (given_ == codes_->count() && picture_.empty()) picture_ = area_average(screen, size_);
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        if (termination_signal() != 0) return Wait::terminated;
        if (given_ == codes_->count() || !codes_->error().empty()) {
            keys.push(escape_code);
            return Wait::keys_ready;
        }
        batch_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(keys.free_space(), codes_->count() - given_)));
        batch_.resize(codes_->next(batch_));
        for (const std::uint8_t code : batch_) keys.push(code);
        given_ += batch_.size();
        return Wait::keys_ready;
    }

    bool finish() override
    {
        const std::string shown = escaped_text(path_);
        if (!codes_->error().empty()) {
            std::fprintf(stderr, "korvestan: %s was not written: %s\n", shown.c_str(), codes_->error().c_str());
            return false;
        }
        if (picture_.empty()) {
            std::fprintf(stderr, "korvestan: %s was not written: the drawing was not finished\n", shown.c_str());
            return false;
        }
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!encode_rgb_png(size_.width, size_.height, picture_, bytes, error)) {
            std::fprintf(stderr, "korvestan: %s was not written: %s\n", shown.c_str(), error.c_str());
            return false;
        }
        if (write_file_safely(path_, bytes, ExistingFile::replace, error) != WriteOutcome::written) {
            std::fprintf(stderr, "korvestan: cannot write %s: %s\n", shown.c_str(), error.c_str());
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<CodeSource> codes_;
    std::string path_;
    PictureSize size_;
    std::uint64_t given_ = 0;
    std::vector<std::uint8_t> batch_;  // the codes of one wait
    std::vector<Rgb> picture_;
};

}  // namespace

std::unique_ptr<DisplayDevice> open_thumbnail_device(std::unique_ptr<CodeSource> codes, std::string png_path, int size)
{
    return std::make_unique<ThumbnailDevice>(std::move(codes), std::move(png_path), size);
}

}  // namespace korvestan
