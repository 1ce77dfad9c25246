// The window's size on real screens: with a window manager's frame it still fits the
// screen, and full screen fills the screen and comes back exactly, with a window
// manager (openbox) and with none at all (an X server alone, as a kiosk runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "child_process.h"
#include "devices/window/window_fit.h"
#include "png_image.h"
#include "run_program.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive; empty: all 0
};

// Where anything but black is.
Box ink_of(const RgbImage& image)
{
    Box box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.at(x, y);
            if (c.r < 48 && c.g < 48 && c.b < 48) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    return box;
}

// The picture exactly, at a whole scale, in the window's inside.
bool shows_at_whole_scale(const RgbImage& shown, const RgbImage& picture, int scale)
{
    if (shown.width != picture.width * scale || shown.height != picture.height * scale) return false;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            if (shown.at(x, y) != picture.at(x / scale, y / scale)) return false;
    return true;
}

// One private X server of the given size, the program in a window on it, and
// optionally openbox managing it.
class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!have_program(tool)) GTEST_SKIP() << "needs " << tool;
        const std::string snapshot = make_scratch_folder("fit-start") + "/start.png";
        ProgramSetup setup;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        run_program("", setup);
        start_screen_ = read_png(snapshot).value_or(RgbImage{});
        ASSERT_EQ(start_screen_.width, 640) << "no start screen offscreen";
    }

    // False (and the test skipped or failed) when the desktop could not be had.
    bool start_desktop(int width, int height, bool window_manager)
    {
        if (window_manager && !have_program("openbox")) {
            std::printf("openbox is not installed: the case with a window manager is not run\n");
            return false;
        }
        server_ = XvfbServer::start(width, height);
        if (!server_) {
            ADD_FAILURE() << "Xvfb did not start";
            return false;
        }
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        x_ = XClient::connect(server_->display());
        if (!x_) {
            ADD_FAILURE() << "no connection to Xvfb";
            return false;
        }
        if (window_manager) {
            ChildSetup openbox;
            openbox.command = {"openbox", "--config-file", "/dev/null"};
            manager_ = std::make_unique<ChildProcess>(openbox);
            if (!wait_until([&] { return x_->window_manager_runs(); }, 10s)) {
                ADD_FAILURE() << "openbox did not take the screen";
                return false;
            }
        }
        ChildSetup program;
        program.command = {built_program_path()};
        program.environment = {{"KORVESTAN_VIDEO", "window"}};
        program.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        program.working_folder = build_folder();
        program_ = std::make_unique<ChildProcess>(program);
        const auto window = x_->find_window("KORVESTAN", 10s);
        if (!window) {
            ADD_FAILURE() << "no window titled KORVESTAN appeared";
            return false;
        }
        window_ = *window;
        EXPECT_TRUE(x_->focus(window_));
        return true;
    }

    void TearDown() override
    {
        if (program_) {
            type({"key", "Escape"});
            EXPECT_EQ(program_->wait(60s), 1);
        }
        program_.reset();
        manager_.reset();
        x_.reset();
        server_.reset();
    }

    void type(std::vector<std::string> words)
    {
        words.insert(words.begin(), "xdotool");
        ASSERT_TRUE(ran_well(words, 120s));
    }

    // The window's place once it has kept still for a moment: a manager moves it in steps.
    XClient::Geometry settled_geometry()
    {
        XClient::Geometry last{};
        int still = 0;
        wait_until([&] {
            const auto now = x_->geometry(window_);
            if (now && *now == last) return ++still >= 5;
            still = 0;
            last = now.value_or(XClient::Geometry{});
            return false;
        }, 5s);
        return last;
    }

    // On a 1366 x 768 screen, the picture fills its height, centred: where its ink lands
    // on the screen is where the ink of the start screen lands, reduced from twice the size.
    void expect_picture_fills_the_screen()
    {
        const Box ink = ink_of(start_screen_);
        const double scale = 768.0 / 480;
        const int left = (1366 - 1024) / 2;
        Box seen;
        const bool placed = wait_until([&] {
            const auto screen = x_->grab_screen();
            if (!screen) return false;
            seen = ink_of(*screen);
            return std::abs(seen.top - ink.top * scale) <= 3 && std::abs(seen.bottom - ink.bottom * scale) <= 3 &&
                   std::abs(seen.left - (left + ink.left * scale)) <= 3 &&
                   std::abs(seen.right - (left + ink.right * scale)) <= 3;
        }, 5s);
        EXPECT_TRUE(placed) << "ink at " << seen.left << "," << seen.top << " to " << seen.right << "," << seen.bottom;
        const double shown_height = (seen.bottom - seen.top) * 480.0 / (ink.bottom - ink.top);
        EXPECT_GE(shown_height, 700) << "the picture is " << shown_height << " pixels high";
        if (auto screen = x_->grab_screen(); screen && !placed) write_png(*screen, test_output_path("full-screen.png"));
    }

    RgbImage start_screen_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<ChildProcess> manager_;
    std::unique_ptr<ChildProcess> program_;
    XClient::WindowId window_ = 0;
};

}  // namespace

TEST(ScreenPlace, AWindowTakesWholeScalesAndAWholeScreenIsFilled)
{
    const struct {
        const char* name;
        int width, height;
        bool fill;
        ScreenPlace place;
    } cases[] = {
        {"a window at twice the size", 1280, 960, false, {2, 0, 0, 1280, 960}},
        {"a window a little larger: black bars", 1300, 1000, false, {2, 10, 20, 1280, 960}},
        {"a window smaller than the screen: all of it, reduced", 600, 400, false, {1, 33, 0, 533, 400}},
        {"300 x 200: black bars at the sides", 300, 200, false, {1, 16, 0, 267, 200}},
        {"narrow and tall: black bars above and below", 500, 700, false, {1, 0, 162, 500, 375}},
        {"a whole screen smaller than the screen", 600, 400, true, {1, 33, 0, 533, 400}},
        {"1366 x 768 filled: reduced from twice", 1366, 768, true, {2, 171, 0, 1024, 768}},
        {"1280 x 1024 filled: twice is whole", 1280, 1024, true, {2, 0, 32, 1280, 960}},
        {"1920 x 1080 filled: twice is 89%", 1920, 1080, true, {3, 240, 0, 1440, 1080}},
        {"2560 x 1440 filled: three times fills it", 2560, 1440, true, {3, 320, 0, 1920, 1440}},
        {"1366 x 768 as a window", 1366, 768, false, {1, 363, 144, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenPlace place = place_screen(c.width, c.height, c.fill);
        EXPECT_EQ(place.whole_scale, c.place.whole_scale);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.width, c.place.width);
        EXPECT_EQ(place.height, c.place.height);
    }
    // A frame one pixel wide on each side keeps 1280 x 1024 from twice the size.
    EXPECT_EQ(window_scale_for(1280, 1024, 0, 0), 2);
    EXPECT_EQ(window_scale_for(1280, 1024, 2, 2), 1);
    EXPECT_EQ(window_scale_for(1920, 1200, 2, 24), 2);
}

// The pointer's place in the window, through the scale and the black bars, as the
// screen pixel under it; beyond the picture, the pixel at its edge.
TEST(ScreenPlace, APointInTheWindowIsTheScreenPixelUnderIt)
{
    const ScreenPlace twice{2, 0, 0, 1280, 960};
    const ScreenPlace barred{1, 363, 144, 640, 480};
    const ScreenPlace reduced = place_screen(300, 200, false);
    const struct {
        const char* name;
        ScreenPlace place;
        double x, y;
        IntPoint pixel;
    } cases[] = {
        {"twice the size: a pixel's four", twice, 201.5, 101.5, {100, 50}},
        {"twice the size: the last of the four", twice, 202.5, 102.5, {101, 51}},
        {"twice the size: the far corner", twice, 1279.5, 959.5, {639, 479}},
        {"with bars: the picture's first pixel", barred, 363.5, 144.5, {0, 0}},
        {"with bars: in the bar to the left", barred, 10.5, 300.5, {0, 156}},
        {"with bars: in the bar below", barred, 700.5, 700.5, {337, 479}},
        {"outside the window altogether", barred, -5000.5, 1e9, {0, 479}},
        {"reduced: the middle", reduced, 149.5, 100, {320, 240}},
        {"reduced: the right edge of the picture", reduced, 282.9, 0.5, {639, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_pixel_at(c.place, c.x, c.y), c.pixel);
    }
}

TEST_F(ScreenFitTest, AFramedWindowFitsTheScreenWithItsFrame)
{
    if (!start_desktop(1280, 1024, true)) return;
    // The program fits its window once it hears of the frame, which on a loaded machine
    // may be a while after the window first kept still.
    std::optional<XClient::Geometry> inside;
    std::optional<XClient::Frame> frame;
    const bool fits = wait_until([&] {
        inside = x_->geometry(window_);
        frame = x_->frame(window_);
        return inside && frame && inside->width == 640 && inside->x - frame->left >= 0 && inside->y - frame->top >= 0 &&
               inside->x + inside->width + frame->right <= 1280 && inside->y + inside->height + frame->bottom <= 1024;
    }, 30s);
    ASSERT_TRUE(frame) << "openbox gave the window no frame";
    ASSERT_TRUE(inside) << "the window has no geometry";
    EXPECT_TRUE(fits) << "after 30 s the window, " << inside->width << " x " << inside->height << " at " << inside->x
                      << ", " << inside->y << " with a frame of " << frame->left << ", " << frame->right << ", "
                      << frame->top << ", " << frame->bottom
                      << ", is not once the size with its frame inside the screen (twice the size and a frame are wider)";
    EXPECT_TRUE(wait_until([&] {
        const auto shown = x_->grab(window_);
        return shown && shows_at_whole_scale(*shown, start_screen_, 1);
    }, 5s)) << "the window does not show the start screen exactly";
}

TEST_F(ScreenFitTest, FullScreenFillsTheScreenAndComesBackExactly)
{
    for (const bool window_manager : {false, true}) {
        SCOPED_TRACE(window_manager ? "under openbox" : "with no window manager");
        if (!start_desktop(1366, 768, window_manager)) continue;
        const XClient::Geometry windowed = settled_geometry();
        ASSERT_EQ(windowed.width, 640);
        ASSERT_TRUE(wait_until([&] {
            const auto shown = x_->grab(window_);
            return shown && shows_at_whole_scale(*shown, start_screen_, 1);
        }, 5s)) << "the window does not show the start screen";

        type({"key", "alt+Return"});
        EXPECT_TRUE(wait_until([&] { return x_->geometry(window_) == XClient::Geometry{0, 0, 1366, 768}; }, 5s))
            << "the window does not cover the screen";
        expect_picture_fills_the_screen();

        type({"key", "alt+Return"});
        EXPECT_TRUE(wait_until([&] { return x_->geometry(window_) == windowed; }, 5s)) << "not back in its place";
        EXPECT_TRUE(wait_until([&] {
            const auto shown = x_->grab(window_);
            return shown && shows_at_whole_scale(*shown, start_screen_, 1);
        }, 5s)) << "the window does not show the start screen exactly again";
        TearDown();
    }
}

// Made smaller than the screen (where no window manager keeps it from that, or a tiling
// one gives it less), the window shows all of the screen reduced, black bars beside:
// the start screen's ink lands where it would, reduced, not cropped to the middle.
TEST_F(ScreenFitTest, AWindowMadeSmallerShowsTheWholeScreenReduced)
{
    if (!start_desktop(1280, 1024, false)) return;
    const Box ink = ink_of(start_screen_);
    for (const auto& size : {std::pair{300, 200}, std::pair{500, 700}}) {
        // Named, not bound: clang before 16 cannot capture a structured binding in a lambda.
        const int width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        type({"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
        const ScreenPlace place = place_screen(width, height, false);
        const double scale = static_cast<double>(place.height) / 480;
        const Box expected{place.left + static_cast<int>(ink.left * scale), place.top + static_cast<int>(ink.top * scale),
                           place.left + static_cast<int>(std::ceil(ink.right * scale)),
                           place.top + static_cast<int>(std::ceil(ink.bottom * scale))};
        Box seen;
        std::optional<RgbImage> shown;
        const bool placed = wait_until([&] {
            shown = x_->grab(window_);
            if (!shown || shown->width != width || shown->height != height) return false;
            seen = ink_of(*shown);
            return std::abs(seen.left - expected.left) <= 2 && std::abs(seen.top - expected.top) <= 2 &&
                   std::abs(seen.right - expected.right) <= 2 && std::abs(seen.bottom - expected.bottom) <= 2;
        }, 10s);
        EXPECT_TRUE(placed) << "ink at " << seen.left << "," << seen.top << " to " << seen.right << "," << seen.bottom
                            << ", not " << expected.left << "," << expected.top << " to " << expected.right << ","
                            << expected.bottom;
        if (!placed && shown) write_png(*shown, test_output_path("window-made-smaller.png"));
    }
}

// The window manager may make the window full screen, or maximise it, on its own; Alt+Enter
// goes from the state that shows, and back to the one before.
TEST_F(ScreenFitTest, AltEnterFollowsTheWindowManager)
{
    if (!start_desktop(1366, 768, true)) return;
    const XClient::Geometry windowed = settled_geometry();
    ASSERT_EQ(windowed.width, 640);
    const XClient::Geometry whole_screen{0, 0, 1366, 768};
    const auto has_state = [&](const std::string& state) {
        const std::vector<std::string> states = x_->window_states(window_);
        return std::find(states.begin(), states.end(), state) != states.end();
    };

    // Full screen by the manager's hand: the first Alt+Enter leaves it.
    x_->ask_window_manager(window_, true, {"FULLSCREEN"});
    ASSERT_TRUE(wait_until([&] { return x_->geometry(window_) == whole_screen; }, 10s)) << "openbox made it no full screen";
    expect_picture_fills_the_screen();
    type({"key", "alt+Return"});
    EXPECT_TRUE(wait_until([&] { return x_->geometry(window_) == windowed; }, 10s))
        << "the first Alt+Enter after the manager's full screen did not bring the window back";
    EXPECT_FALSE(has_state("FULLSCREEN"));

    // Maximised: full screen and back is maximised again.
    x_->ask_window_manager(window_, true, {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"});
    ASSERT_TRUE(wait_until([&] { return has_state("MAXIMIZED_VERT") && has_state("MAXIMIZED_HORZ"); }, 10s));
    const XClient::Geometry maximised = settled_geometry();
    ASSERT_NE(maximised, windowed);
    type({"key", "alt+Return"});
    EXPECT_TRUE(wait_until([&] { return x_->geometry(window_) == whole_screen; }, 10s)) << "not full screen";
    type({"key", "alt+Return"});
    EXPECT_TRUE(wait_until([&] { return x_->geometry(window_) == maximised; }, 10s)) << "not back to maximised";
    EXPECT_TRUE(has_state("MAXIMIZED_VERT") && has_state("MAXIMIZED_HORZ")) << "no longer maximised";
}
