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
//  - the page's time-lapse runs the program again, hidden, on a drawing's codes, and
//    takes each frame shown, the area that changed in the screen's colour numbers;
//  - closing leaves the last picture on the canvas. A page is never lost and receives
//    no signals, so the wait always ends with keys.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/palette_pixels.h"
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
EM_JS(int, page_makes_time_lapse, (), { return KorvestanPage.makesTimeLapse() ? 1 : 0; });
EM_JS(void, page_time_lapse_frame, (const std::uint8_t* indices, int left, int top, int width, int height,
                                    const std::uint32_t* colours),
      { KorvestanPage.timeLapseFrame(indices, left, top, width, height, colours); });
// clang-format on

class PageDevice final : public DisplayDevice {
public:
    PageDevice()
        : rgba_(static_cast<std::size_t>(Screen::width) * Screen::height * 4), time_lapse_(page_makes_time_lapse() != 0)
    {
        page_show_screen();
    }
    ~PageDevice() override { page_show_text(); }
    PageDevice(const PageDevice&) = delete;
    PageDevice& operator=(const PageDevice&) = delete;

    void present(const Screen& screen, const IntRect& changed) override
    {
        const IntRect area = tracker_.next(screen, changed).rect;
        if (area.is_empty()) return;

        const std::array<std::uint32_t, 16> colours = palette_pixels(screen.palette, PixelOrder::rgba_bytes);
        for (int y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* from = screen.row(y);
            std::uint8_t* to = &rgba_[(static_cast<std::size_t>(y) * Screen::width + area.left) * 4];
            for (int x = area.left; x < area.right; ++x, to += 4) std::memcpy(to, &colours[from[x] & 15], 4);
        }
        page_put_pixels(rgba_.data(), area.left, area.top, area.width(), area.height());
        if (time_lapse_) time_lapse_frame(screen, area, colours);
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        while (keys.empty()) {
            wait_for_page_key();
            if (take_page_keys(keys)) return Wait::save_asked;
        }
        return Wait::keys_ready;
    }

private:
    // A time-lapse takes each frame as the screen's own colour numbers, the area that changed.
    void time_lapse_frame(const Screen& screen, const IntRect& area, const std::array<std::uint32_t, 16>& colours)
    {
        indices_.clear();
        for (int y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* row = screen.row(y);
            for (int x = area.left; x < area.right; ++x) indices_.push_back(row[x] & 15);
        }
        page_time_lapse_frame(indices_.data(), area.left, area.top, area.width(), area.height(), colours.data());
    }

    std::vector<std::uint8_t> rgba_;  // the canvas's copy of the screen, in the page's colours
    PresentTracker tracker_;
    bool time_lapse_;
    std::vector<std::uint8_t> indices_;
};

}  // namespace

std::unique_ptr<DisplayDevice> open_page_device() { return std::make_unique<PageDevice>(); }

}  // namespace korvestan
