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
//  - Ctrl+F5 (and the page's "Save picture" button) downloads the shown screen as a PNG,
//    made by the browser from the canvas, which holds exactly the screen's colours; the
//    page says under which name, and gives the keys back to the screen;
//  - closing shows the page's text screen in place of the canvas. A page is never
//    lost and receives no signals, so the wait always ends with keys.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/device.h"
#include "devices/page/page_keyboard.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(void, page_show_screen, (), { KorvestanPage.showScreen(); });
EM_JS(void, page_show_text, (), { KorvestanPage.showText(); });
EM_JS(void, page_put_pixels, (const std::uint8_t* rgba, int left, int top, int width, int height),
      { KorvestanPage.putPixels(rgba, left, top, width, height); });
// clang-format on

constexpr IntRect whole_screen{0, 0, Screen::width, Screen::height};

class PageDevice final : public DisplayDevice {
public:
    PageDevice() : rgba_(static_cast<std::size_t>(Screen::width) * Screen::height * 4) { page_show_screen(); }
    ~PageDevice() override { page_show_text(); }
    PageDevice(const PageDevice&) = delete;
    PageDevice& operator=(const PageDevice&) = delete;

    void present(const Screen& screen, const IntRect& changed) override
    {
        IntRect area = changed;
        if (!shown_once_ || screen.palette != shown_palette_) area = whole_screen;
        shown_once_ = true;
        shown_palette_ = screen.palette;
        if (area.is_empty()) return;

        std::uint8_t colours[16][4];
        for (int i = 0; i < 16; ++i) {
            colours[i][0] = screen.palette[i].r;
            colours[i][1] = screen.palette[i].g;
            colours[i][2] = screen.palette[i].b;
            colours[i][3] = 255;
        }
        for (int y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* from = screen.row(y);
            std::uint8_t* to = &rgba_[(static_cast<std::size_t>(y) * Screen::width + area.left) * 4];
            for (int x = area.left; x < area.right; ++x, to += 4) std::memcpy(to, colours[from[x] & 15], 4);
        }
        page_put_pixels(rgba_.data(), area.left, area.top, area.width(), area.height());
    }

    Wait wait_for_keys(KeyQueue& keys) override
    {
        while (keys.empty()) {
            wait_for_page_key();
            take_page_keys(keys);
        }
        return Wait::keys_ready;
    }

private:
    std::vector<std::uint8_t> rgba_;  // the canvas's copy of the screen, in the page's colours
    Palette shown_palette_{};
    bool shown_once_ = false;
};

}  // namespace

std::unique_ptr<DisplayDevice> open_page_device() { return std::make_unique<PageDevice>(); }

}  // namespace korvestan
