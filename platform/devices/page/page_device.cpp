// The page device: the screen in a browser page's canvas, keys from the page.
//  - the only device of the browser build; the page holds one 640 x 480 canvas, shown
//    pixelated at the largest size that fits beside the controls on any screen: whole
//    scales where they fit, below that never under one device pixel a screen pixel;
//  - present puts only the changed rectangle (everything after a palette change);
//  - keys at key-down through the shared key table, as the window takes them: keys
//    without a character as 0 and a scan code, characters as code page 437, Ctrl+letter
//    as 1 to 26; repeats as the browser repeats; the page keeps typed-ahead keys in
//    order until the queue has room, so none is lost; the on-screen keys of touch
//    screens queue the same key-downs, a held arrow repeating;
//  - waiting awaits a promise that the next key-down resolves: no timer, no polling;
//  - Ctrl+F5 asks the library to save the screen (save_asked), which has the page
//    download the canvas, exactly the screen's colours, as a PNG (as the page's "Save
//    picture" button does); the page says under which name, and gives the keys back to
//    the screen;
//  - Ctrl+Z asks the library to take back the last key (undo_asked), Ctrl+Y and
//    Ctrl+Shift+Z to give it back (redo_asked), as the page's Undo and Redo buttons do,
//    which the page enables as the library tells what there is to take or give back;
//    Shift with an arrow is that arrow ten times;
//  - a press on the canvas and every move while it is held (mouse, finger or pen) is
//    the pointer held at a screen pixel (pointer_moved), in order among the keys, for
//    the library to steer the pen toward it;
//  - the page's time-lapse runs the program again, hidden, on a drawing's codes, given
//    and framed by the one time-lapse plan (core/time_lapse_plan.h) as the native
//    time-lapse is, each frame the area that changed in the screen's colour numbers;
//  - closing leaves the last picture on the canvas. A page is never lost and receives
//    no signals, so the wait always ends with keys.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/escape_code.h"
#include "core/palette_pixels.h"
#include "core/time_lapse_plan.h"
#include "devices/device.h"
#include "devices/present_tracker.h"
#include "devices/page/page_keyboard.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(void, page_show_screen, (), { KorvestanPage.showScreen(); });
EM_JS(void, page_show_text, (), { KorvestanPage.showText(); });
EM_JS(void, page_put_pixels, (const std::uint8_t* rgba, int left, int top, int width, int height),
      { KorvestanPage.putPixels(rgba, left, top, width, height); });
// A time-lapse's codes: their number (-1 for none, the page being no time-lapse), then the codes.
EM_JS(int, page_time_lapse_code_count, (), { return KorvestanPage.timeLapseCodeCount(); });
EM_JS(void, page_time_lapse_codes, (std::uint8_t* out), { KorvestanPage.timeLapseCodes(out); });
EM_JS(void, page_time_lapse_frame, (const std::uint8_t* pixels, int left, int top, int width, int height, int delay,
                                    const std::uint32_t* colours),
      { KorvestanPage.timeLapseFrame(pixels, left, top, width, height, delay, colours); });
EM_JS(void, page_time_lapse_finished, (), { KorvestanPage.timeLapseFinished(); });
// The program pauses to let the page's thread go on (the owner page's keys, its progress
// bar), and tells how far it is.
EM_ASYNC_JS(void, page_time_lapse_pause, (double given, double total),
            { await KorvestanPage.timeLapsePause(given, total); });
EM_JS(void, page_show_undo_state, (int can_undo, int can_redo),
      { KorvestanPage.showUndoState(can_undo !== 0, can_redo !== 0); });
// clang-format on

class PageDevice final : public DisplayDevice {
public:
    // Left as it comes: only what present writes is ever put on the canvas, and filling
    // a megabyte a byte at a time would cost the start screen more than drawing it.
    PageDevice() : rgba_(new std::uint32_t[static_cast<std::size_t>(Screen::width) * Screen::height])
    {
        const int count = page_time_lapse_code_count();
        if (count >= 0) {
            std::vector<std::uint8_t> codes(static_cast<std::size_t>(count));
            page_time_lapse_codes(codes.data());
            time_lapse_.emplace(std::move(codes));
        }
        page_show_screen();
    }
    ~PageDevice() override { page_show_text(); }
    PageDevice(const PageDevice&) = delete;
    PageDevice& operator=(const PageDevice&) = delete;

    void present(const Screen& screen, const IntRect& changed) override
    {
        if (time_lapse_) take_time_lapse_frames(screen, changed);
        const IntRect area = tracker_.next(screen, changed).rect;
        if (area.is_empty()) return;

        const std::array<std::uint32_t, 16> colours = palette_pixels(screen.palette, PixelOrder::rgba_bytes);
        for (int y = area.top; y < area.bottom; ++y)
            colour_numbers_to_pixels(screen.row(y) + area.left, area.width(), colours,
                                     &rgba_[static_cast<std::size_t>(y) * Screen::width + area.left]);
        page_put_pixels(reinterpret_cast<const std::uint8_t*>(rgba_.get()), area.left, area.top, area.width(),
                        area.height());
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        if (time_lapse_) {
            // A long drawing is played in slices of the page's time: the page that asked
            // for it (the same thread) stays responsive, and shows how far it is.
            if (emscripten_get_now() - slice_started_ > time_lapse_slice_ms) {
                page_time_lapse_pause(static_cast<double>(time_lapse_->codes_given()),
                                      static_cast<double>(time_lapse_->code_count()));
                slice_started_ = emscripten_get_now();
            }
            // The drawing's codes a frame's worth at a time, then Esc, as the native
            // time-lapse gives them, so that both make the same frames.
            if (time_lapse_->all_given())
                keys.push(escape_code);
            else
                for (const std::uint8_t code : time_lapse_->codes_to_give(keys.free_space())) keys.push(code);
            return Wait::keys_ready;
        }
        while (keys.empty()) {
            wait_for_page_key();
            const Wait asked = take_page_keys(keys, pointer_);
            if (asked != Wait::keys_ready) return asked;
        }
        return Wait::keys_ready;
    }

    IntPoint pointer_pixel() const override { return pointer_; }

    void show_undo_state(bool can_undo, bool can_redo) override
    {
        // Told on every frame's wait: the page hears only of a change.
        if (undo_state_ == std::pair{can_undo, can_redo}) return;
        undo_state_ = {can_undo, can_redo};
        page_show_undo_state(can_undo ? 1 : 0, can_redo ? 1 : 0);
    }

private:
    // Each frame of the time-lapse, the area that changed in the screen's colour numbers,
    // goes to the page, which encodes them all once the finished picture is among them.
    void take_time_lapse_frames(const Screen& screen, const IntRect& changed)
    {
        time_lapse_->shown(screen, changed);
        const std::array<std::uint32_t, 16> colours = palette_pixels(screen.palette, PixelOrder::rgba_bytes);
        for (const TimeLapseFrame& frame : time_lapse_->take_frames())
            page_time_lapse_frame(frame.pixels.data(), frame.area.left, frame.area.top, frame.area.width(),
                                  frame.area.height(), frame.delay, colours.data());
        if (time_lapse_->finished() && !told_finished_) {
            told_finished_ = true;
            page_time_lapse_finished();
        }
    }

    // The canvas's copy of the screen, in the page's colours: each pixel's bytes red,
    // green, blue, alpha.
    std::unique_ptr<std::uint32_t[]> rgba_;
    PresentTracker tracker_;
    std::optional<TimeLapse> time_lapse_;  // the page is a time-lapse being made
    IntPoint pointer_{};                   // where the pointer was last held
    std::pair<bool, bool> undo_state_{false, false};  // as the page's buttons show it
    bool told_finished_ = false;
    static constexpr double time_lapse_slice_ms = 20;
    double slice_started_ = emscripten_get_now();
};

}  // namespace

std::unique_ptr<DisplayDevice> open_page_device() { return std::make_unique<PageDevice>(); }

}  // namespace korvestan
