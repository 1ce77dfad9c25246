// The window device in this process, on a private X server: real keys typed through
// the server's test extension, the window's pixels read back from the server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "display/device.h"
#include "png_image.h"
#include "run_program.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

// Ends a wait that would otherwise block for ever: past `limit` it posts a quit,
// which the device turns into Esc.
class WaitLimit {
public:
    explicit WaitLimit(std::chrono::milliseconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (done_changed_.wait_for(lock, limit, [this] { return done_; })) return;
              fired_ = true;
              SDL_Event quit{};
              quit.type = SDL_QUIT;
              SDL_PushEvent(&quit);
          })
    {
    }
    ~WaitLimit()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    bool fired()
    {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Sets environment variables for one scope, and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> changes)
    {
        for (const auto& [name, value] : changes) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

std::vector<std::string> xdotool(std::initializer_list<std::string> words)
{
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), words);
    return command;
}

// A screen with something different in every 8 x 8 cell, and single pixels at the
// corners, so that a shift, a wrong pitch or a smoothed edge shows.
Screen patterned_screen()
{
    Screen screen;
    for (int y = 0; y < Screen::height; ++y)
        for (int x = 0; x < Screen::width; ++x)
            screen.set_pixel(x, y, static_cast<std::uint8_t>((x / 8 + y / 8 + (x % 8 == y % 8)) % 16));
    screen.set_pixel(0, 0, 15);
    screen.set_pixel(Screen::width - 1, 0, 14);
    screen.set_pixel(0, Screen::height - 1, 13);
    screen.set_pixel(Screen::width - 1, Screen::height - 1, 12);
    return screen;
}

// The screen as the window should show it: at `scale`, at (left, top) of a black area.
RgbImage shown_at(const Screen& screen, int scale, int width, int height, int left, int top)
{
    const RgbImage picture = image_of(screen);
    RgbImage shown{width, height, std::vector<Rgb>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < Screen::height * scale; ++y)
        for (int x = 0; x < Screen::width * scale; ++x) shown.at(left + x, top + y) = picture.at(x / scale, y / scale);
    return shown;
}

class WindowDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!have_program("Xvfb") || !have_program("xdotool")) return;
        server_ = XvfbServer::start().release();
        if (!server_) return;
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        if (!have_program("Xvfb") || !have_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        device_ = open_window_device();
        ASSERT_NE(device_, nullptr);
        x_ = XClient::connect(server_->display());
        ASSERT_NE(x_, nullptr);
        const auto window = x_->find_window("KORVESTAN", 5s);
        ASSERT_TRUE(window) << "no window titled KORVESTAN";
        window_ = *window;
        ASSERT_TRUE(x_->focus(window_));
        device_->present(screen_, screen_.take_changed_area());
    }

    // Types into the focused window and waits until the typing is done.
    void type(std::initializer_list<std::string> words) { ASSERT_EQ(run_command(xdotool(words), 10s), 0); }

    // The codes that arrive until `last` has come (or the time is up).
    std::vector<int> codes_through(int last)
    {
        WaitLimit limit(5s);
        std::vector<int> codes;
        for (;;) {
            if (device_->wait_for_keys(keys_) != DisplayDevice::Wait::keys_ready) {
                ADD_FAILURE() << "the device was lost";
                return codes;
            }
            bool ended = false;
            while (!keys_.empty()) {
                codes.push_back(keys_.pop());
                ended = ended || codes.back() == last;
            }
            if (ended) return codes;
            if (limit.fired()) {
                ADD_FAILURE() << "no code " << last << " came";
                return codes;
            }
        }
    }

    // Whatever the window shows once it shows `expected`, or after a while if it never does.
    ::testing::AssertionResult window_shows(const RgbImage& expected, const std::string& name)
    {
        std::optional<RgbImage> grabbed;
        for (int attempt = 0; attempt < 100; ++attempt) {
            grabbed = x_->grab(window_);
            if (grabbed && grabbed->width == expected.width && grabbed->height == expected.height &&
                grabbed->pixels == expected.pixels)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(20ms);
        }
        if (!grabbed) return ::testing::AssertionFailure() << "the window could not be read";
        return images_match(*grabbed, expected, name);
    }

    static inline XvfbServer* server_ = nullptr;
    std::unique_ptr<DisplayDevice> device_;
    std::unique_ptr<XClient> x_;
    XClient::WindowId window_ = 0;
    KeyQueue keys_;
    Screen screen_;
};

struct TypedKey {
    std::string keysym;  // as xdotool names it
    std::vector<int> codes;
};

std::vector<int> all_codes(const std::vector<TypedKey>& keys)
{
    std::vector<int> codes;
    for (const TypedKey& key : keys) codes.insert(codes.end(), key.codes.begin(), key.codes.end());
    return codes;
}

// Typed ahead: every key is in before the device is waited on, and all keep their order.
void expect_typed_codes(WindowDeviceTest& test, const std::vector<TypedKey>& keys,
                        const std::function<void(std::vector<std::string>)>& type_all,
                        const std::function<std::vector<int>(int)>& collect)
{
    std::vector<std::string> words{"key", "--delay", "5"};
    for (const TypedKey& key : keys) words.push_back(key.keysym);
    words.push_back("x");
    type_all(words);
    std::vector<int> expected = all_codes(keys);
    expected.push_back('x');
    EXPECT_EQ(collect('x'), expected);
    (void)test;
}

TEST_F(WindowDeviceTest, KeysWithoutCharactersGiveTheirPcCodes)
{
    const std::vector<TypedKey> keys = {
        {"Up", {0, 72}},       {"Down", {0, 80}},      {"Left", {0, 75}},        {"Right", {0, 77}},
        {"Home", {0, 71}},     {"End", {0, 79}},       {"Prior", {0, 73}},       {"Next", {0, 81}},
        {"Insert", {0, 82}},   {"Delete", {0, 83}},    {"F1", {0, 59}},          {"F2", {0, 60}},
        {"F3", {0, 61}},       {"F4", {0, 62}},        {"F5", {0, 63}},          {"F6", {0, 64}},
        {"F7", {0, 65}},       {"F8", {0, 66}},        {"F9", {0, 67}},          {"F10", {0, 68}},
        {"F11", {0, 133}},     {"F12", {0, 134}},      {"Escape", {27}},         {"Return", {13}},
        {"KP_Enter", {13}},    {"BackSpace", {8}},     {"Tab", {9}},             {"shift+Up", {0, 72}},
    };
    std::vector<std::string> words{"key", "--delay", "5"};
    for (const TypedKey& key : keys) words.push_back(key.keysym);
    words.push_back("x");
    ASSERT_EQ(run_command({"xdotool"}, 0ms).has_value(), true) << "xdotool does not run";
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), words.begin(), words.end());
    ASSERT_EQ(run_command(command, 10s), 0);
    std::vector<int> expected = all_codes(keys);
    expected.push_back('x');
    EXPECT_EQ(codes_through('x'), expected);
}

}  // namespace
