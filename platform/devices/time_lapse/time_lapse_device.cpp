// The time-lapse device: the program runs over a drawing's codes and every frame it
// would show becomes a frame of an animated GIF, written when the screen closes.
//  - no display and no input: the codes come from the drawing as they are read, then Esc;
//  - each wait gives the codes of one frame (time_lapse_plan.h sets the pace), so the
//    GIF shows the drawing being made, frame by frame the area that changed;
//  - the 16 colours are the GIF's palette; it loops, the finished picture held a while;
//  - the file is written whole or not at all (a temporary file renamed into place);
//  - where standard error is a terminal and the drawing is long, a progress line;
//  - a termination signal ends the run, and nothing is written.
#include <cstdio>
#include <unistd.h>

#include "core/escape_code.h"
#include "core/escaped_text.h"
#include "core/time_lapse_plan.h"
#include "devices/device.h"
#include "devices/time_lapse/gif_animation.h"
#include "os/output_file.h"
#include "os/termination.h"

namespace korvestan {

namespace {

// Below this many codes the GIF is made faster than a progress line could be read.
constexpr std::size_t codes_worth_a_progress_line = 100'000;

class TimeLapseDevice final : public DisplayDevice {
public:
    TimeLapseDevice(std::unique_ptr<CodeSource> codes, std::string gif_path)
        : codes_(std::move(codes)),
          lapse_(static_cast<std::size_t>(codes_->count())),
          path_(std::move(gif_path)),
          show_progress_(lapse_.code_count() >= codes_worth_a_progress_line && ::isatty(STDERR_FILENO))
    {
    }

    void present(const Screen& screen, const IntRect& changed) override
    {
        if (!gif_) gif_ = std::make_unique<GifAnimation>(screen.palette);
        lapse_.shown(screen, changed);
        for (const TimeLapseFrame& frame : lapse_.take_frames()) gif_->add(frame);
        if (show_progress_) show_progress();
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        if (termination_signal() != 0) {
            interrupted_ = true;
            // Its own line for what the user is told next.
            clear_progress();
            return Wait::terminated;
        }
        if (lapse_.all_given() || !codes_->error().empty()) {
            keys.push(escape_code);
            return Wait::keys_ready;
        }
        given_.resize(lapse_.count_to_give(keys.free_space()));
        given_.resize(codes_->next(given_));
        for (const std::uint8_t code : given_) keys.push(code);
        return Wait::keys_ready;
    }

    bool finish() override
    {
        clear_progress();
        const std::string shown = escaped_text(path_);
        if (!codes_->error().empty()) {
            std::fprintf(stderr, "korvestan: %s was not written: %s\n", shown.c_str(), codes_->error().c_str());
            return false;
        }
        if (interrupted_ || !gif_ || !lapse_.finished()) {
            std::fprintf(stderr, "korvestan: %s was not written: the time-lapse was not finished\n", shown.c_str());
            return false;
        }
        std::string error;
        const std::vector<std::uint8_t> bytes = gif_->close(error);
        if (bytes.empty()) {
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
    void show_progress()
    {
        const auto percent = static_cast<int>(lapse_.codes_given() * 100 / lapse_.code_count());
        if (percent == shown_percent_) return;
        shown_percent_ = percent;
        std::fprintf(stderr, "\rkorvestan: making the time-lapse: %3d%%", percent);
        std::fflush(stderr);
    }

    void clear_progress()
    {
        if (shown_percent_ < 0) return;
        // Spaces over the line, whatever the terminal understands.
        std::fprintf(stderr, "\r%*s\r", 40, "");
        std::fflush(stderr);
        shown_percent_ = -1;
    }

    std::unique_ptr<CodeSource> codes_;
    std::vector<std::uint8_t> given_;  // the codes of one wait
    TimeLapse lapse_;
    std::string path_;
    bool show_progress_;
    int shown_percent_ = -1;
    bool interrupted_ = false;
    std::unique_ptr<GifAnimation> gif_;
};

}  // namespace

std::unique_ptr<DisplayDevice> open_time_lapse_device(std::unique_ptr<CodeSource> codes, std::string gif_path)
{
    return std::make_unique<TimeLapseDevice>(std::move(codes), std::move(gif_path));
}

}  // namespace korvestan
