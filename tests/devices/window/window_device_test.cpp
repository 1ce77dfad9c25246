// The window device in this process, on a private X server: real keys typed through
// the server's test extension, the window's pixels read back from the server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <condition_variable>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "devices/device.h"
#include "loaded_libraries.h"
#include "pc_keys.h"
#include "png_image.h"
#include "run_program.h"
#include "private_desktop.h"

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

class WindowDeviceTest : public PrivateDesktopTest {
protected:
    void SetUp() override
    {
        PrivateDesktopTest::SetUp();
        if (set_up_failed()) return;
        device_ = open_window_device();
        ASSERT_NE(device_, nullptr);
        keep_loaded_libraries_loaded();
        const auto window = x_->find_window("KORVESTAN", 5s);
        ASSERT_TRUE(window) << "no window titled KORVESTAN";
        window_ = *window;
        ASSERT_TRUE(x_->focus(window_));
        device_->present(screen_, screen_.take_changed_area());
        // The window's first events (shown, focused, exposed) are over before the test.
        run_xdotool({"key", "x"});
        ASSERT_EQ(codes_through('x'), std::vector<int>{'x'});
    }

    // Types into the focused window and waits until the typing is done.
    void run_xdotool(const std::vector<std::string>& words)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), words.begin(), words.end());
        ASSERT_TRUE(ran_well(command, 120s));
    }

    // Undo and redo asked for, among the codes, after those queued before them.
    static constexpr int undo_mark = -1, redo_mark = -2;

    // The codes that arrive until `last` has come (or the time is up).
    std::vector<int> codes_through(int last)
    {
        WaitLimit limit(20s);
        std::vector<int> codes;
        for (;;) {
            const DisplayDevice::Wait result = device_->wait_for_keys(keys_);
            if (result == DisplayDevice::Wait::save_asked) {
                ++saves_asked_;
            } else if (result != DisplayDevice::Wait::keys_ready && result != DisplayDevice::Wait::undo_asked &&
                       result != DisplayDevice::Wait::redo_asked) {
                ADD_FAILURE() << "the device was lost";
                return codes;
            }
            bool ended = false;
            while (!keys_.empty()) {
                codes.push_back(keys_.pop());
                ended = ended || codes.back() == last;
            }
            if (result == DisplayDevice::Wait::undo_asked) codes.push_back(undo_mark);
            if (result == DisplayDevice::Wait::redo_asked) codes.push_back(redo_mark);
            // The time limit's own Esc must not pass for one the device queued.
            if (limit.fired()) {
                ADD_FAILURE() << "no code " << last << " came in time";
                return codes;
            }
            if (ended) return codes;
        }
    }

    // Waits until the device reports the pointer held; the codes queued by then go to
    // `codes`. Nothing if the time is up first or the device was lost.
    std::optional<IntPoint> next_pointer_report(std::vector<int>& codes)
    {
        WaitLimit limit(20s);
        for (;;) {
            const DisplayDevice::Wait result = device_->wait_for_keys(keys_);
            while (!keys_.empty()) codes.push_back(keys_.pop());
            if (limit.fired()) return std::nullopt;
            if (result == DisplayDevice::Wait::pointer_moved) return device_->pointer_pixel();
            if (result != DisplayDevice::Wait::keys_ready) return std::nullopt;
        }
    }

    // Whatever the window shows once it shows `expected`, or after 20 s if it never does.
    ::testing::AssertionResult window_shows(const RgbImage& expected, const std::string& name)
    {
        std::optional<RgbImage> grabbed;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            grabbed = x_->grab(window_);
            if (grabbed && grabbed->width == expected.width && grabbed->height == expected.height &&
                grabbed->pixels == expected.pixels)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(20ms);
        }
        if (!grabbed) return ::testing::AssertionFailure() << "waited 20 s for the picture; the window could not be read";
        return images_match(*grabbed, expected, name) << " (the window after 20 s)";
    }

    // Whether the window's `property` comes to hold `expected` (looked at for 20 s).
    static ::testing::AssertionResult property_becomes(XClient& x, XClient::WindowId window, const std::string& property,
                                                       const std::string& expected)
    {
        std::optional<std::string> value;
        for (const auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
            value = x.text_property(window, property);
            if (value == expected) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << property << " is \"" << value.value_or("(none)") << "\", not \""
                                             << expected << "\"";
    }

    // Whether the window comes to be `width` x `height` inside (0: as it opened).
    bool wait_until_inside(int width, int height)
    {
        if (width == 0) return true;
        for (const auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
            const auto geometry = x_->geometry(window_);
            if (geometry && geometry->width == width && geometry->height == height) return true;
        }
        return false;
    }

    std::unique_ptr<DisplayDevice> device_;
    XClient::WindowId window_ = 0;
    KeyQueue keys_;
    int saves_asked_ = 0;  // how often a wait ended with "save asked for"
    Screen screen_;
};

struct TypedKey {
    std::string keysym;  // as xdotool names it
    std::vector<int> codes;
};

// A key of the PC key table, typed by xdotool's name for it.
TypedKey pc_key(const char* keysym, const char* table_name)
{
    const std::vector<std::uint8_t> codes = pc_codes(table_name);
    return {keysym, std::vector<int>(codes.begin(), codes.end())};
}

// The codes the keys give, then the x typed after them.
std::vector<int> expected_codes(const std::vector<TypedKey>& keys)
{
    std::vector<int> codes;
    for (const TypedKey& key : keys) codes.insert(codes.end(), key.codes.begin(), key.codes.end());
    codes.push_back('x');
    return codes;
}

// xdotool's words for typing the keys and an x after them. All are typed before the
// device is waited on: typed-ahead keys must all arrive, each once, in their order.
std::vector<std::string> key_words(const std::vector<TypedKey>& keys)
{
    std::vector<std::string> words{"key", "--delay", "5"};
    for (const TypedKey& key : keys) words.push_back(key.keysym);
    words.push_back("x");
    return words;
}

TEST_F(WindowDeviceTest, KeysWithoutCharactersGiveTheirPcCodes)
{
    // The table's keys where xdotool names them alike, then those it names otherwise.
    std::vector<TypedKey> keys;
    for (const char* name : {"Up", "Down", "Left", "Right", "Home", "End", "Insert", "Delete", "F1", "F2", "F3", "F4",
                             "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Tab"})
        keys.push_back(pc_key(name, name));
    for (const auto& [keysym, name] : {std::pair{"Prior", "PageUp"}, {"Next", "PageDown"}, {"Escape", "Esc"},
                                       {"Return", "Enter"}, {"KP_Enter", "Enter"}, {"BackSpace", "Backspace"}})
        keys.push_back(pc_key(keysym, name));
    run_xdotool(key_words(keys));
    EXPECT_EQ(codes_through('x'), expected_codes(keys));
}

// Shift with an arrow key: ten of that arrow, as if typed; held, each repeat gives ten.
TEST_F(WindowDeviceTest, ShiftWithAnArrowGivesTenArrows)
{
    const auto ten = [](const char* keysym, const char* name) {
        TypedKey key = pc_key(keysym, name);
        const std::vector<int> one = key.codes;
        for (int i = 1; i < 10; ++i) key.codes.insert(key.codes.end(), one.begin(), one.end());
        return key;
    };
    const std::vector<TypedKey> keys = {ten("shift+Up", "Up"), ten("shift+Right", "Right"), pc_key("Down", "Down"),
                                        ten("shift+Down", "Down"), ten("ctrl+shift+Left", "Left")};
    run_xdotool(key_words(keys));
    EXPECT_EQ(codes_through('x'), expected_codes(keys));
}

TEST_F(WindowDeviceTest, KeysThatTypeGiveTheirCharacterOnce)
{
    const std::vector<TypedKey> keys = {
        {"0", {'0'}},          {"1", {'1'}},          {"5", {'5'}},       {"9", {'9'}},
        {"a", {'a'}},          {"shift+a", {'A'}},    {"shift+h", {'H'}}, {"shift+m", {'M'}},
        {"shift+8", {'*'}},    {"KP_Multiply", {'*'}}, {"KP_Add", {'+'}},  {"KP_Subtract", {'-'}},
        {"KP_Divide", {'/'}},  {"space", {' '}},      {"minus", {'-'}},   {"shift+slash", {'?'}},
        {"bracketleft", {'['}}, {"shift+grave", {'~'}},
    };
    run_xdotool(key_words(keys));
    EXPECT_EQ(codes_through('x'), expected_codes(keys));
}

TEST_F(WindowDeviceTest, ControlAndALetterGiveOneToTwentySix)
{
    const std::vector<TypedKey> keys = {
        {"ctrl+a", {1}}, {"ctrl+c", {3}}, {"ctrl+m", {13}}, {"ctrl+x", {24}}, {"ctrl+shift+b", {2}},
    };
    run_xdotool(key_words(keys));
    EXPECT_EQ(codes_through('x'), expected_codes(keys));
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z are the window's: asked for in their place among the
// keys, never given as codes; a held Ctrl+Z asks again at each repeat.
TEST_F(WindowDeviceTest, UndoAndRedoAreAskedForInTheirPlaceAmongTheKeys)
{
    run_xdotool({"key", "--delay", "5", "a", "ctrl+z", "b", "ctrl+y", "ctrl+shift+z", "ctrl+z", "x"});
    EXPECT_EQ(codes_through('x'), (std::vector<int>{'a', undo_mark, 'b', redo_mark, redo_mark, undo_mark, 'x'}));
    run_xdotool({"keydown", "ctrl", "keydown", "z", "sleep", "1", "keyup", "z", "keyup", "ctrl", "key", "x"});
    const std::vector<int> held = codes_through('x');
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back(), 'x');
    EXPECT_GT(std::count(held.begin(), held.end(), undo_mark), 1) << "the repeats of a held Ctrl+Z";
    EXPECT_EQ(std::count(held.begin(), held.end(), undo_mark), static_cast<long>(held.size()) - 1) << ::testing::PrintToString(held);
}

TEST_F(WindowDeviceTest, KeypadMovesWithNumLockOffAndTypesWithItOn)
{
    // The same physical keys twice; the X server's NumLock decides what they are.
    const std::vector<std::string> keypad = {"KP_Home", "KP_Up", "KP_Prior", "KP_Left", "KP_Right",
                                             "KP_End",  "KP_Down", "KP_Next", "KP_Insert", "KP_Delete"};
    std::vector<std::string> words{"key", "--delay", "5"};
    words.insert(words.end(), keypad.begin(), keypad.end());
    words.push_back("Num_Lock");
    words.insert(words.end(), keypad.begin(), keypad.end());
    words.insert(words.end(), {"Num_Lock", "x"});
    run_xdotool(words);
    const std::vector<int> expected = {0, 71, 0, 72, 0, 73, 0, 75, 0, 77, 0, 79, 0, 80, 0, 81, 0, 82, 0, 83,
                                       '7', '8', '9', '4', '6', '1', '2', '3', '0', '.', 'x'};
    EXPECT_EQ(codes_through('x'), expected);
}

// Shift turns the keypad the other way, as on the PC: with NumLock off its keys type
// digits, with it on they move.
TEST_F(WindowDeviceTest, ShiftTurnsTheKeypadTheOtherWay)
{
    run_xdotool({"key", "--delay", "5", "shift+KP_Up", "shift+KP_Home", "shift+KP_Delete", "Num_Lock", "shift+KP_Up",
                 "shift+KP_Home", "shift+KP_Delete", "Num_Lock", "x"});
    EXPECT_EQ(codes_through('x'), (std::vector<int>{'8', '7', '.', 0, 72, 0, 71, 0, 83, 'x'}));
}

// A keymap that types the digit there too gives it once.
TEST_F(WindowDeviceTest, ShiftedKeypadDigitTypedByTheKeymapTooComesOnce)
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_KP_8;
    key.key.keysym.scancode = SDL_SCANCODE_KP_8;
    key.key.keysym.mod = KMOD_LSHIFT;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    for (const char* text : {"8", "8", "!"}) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        std::strcpy(typed.text.text, text);
        ASSERT_EQ(SDL_PushEvent(&typed), 1);
    }
    EXPECT_EQ(codes_through('!'), (std::vector<int>{'8', '8', '!'}));
}

TEST_F(WindowDeviceTest, CharactersBeyondAsciiTakeTheirCodePage437Codes)
{
    // Each character has a key of its own: a typing tool that lends a spare key a
    // character for a moment races the window, which may read the key only once it is
    // taken back. The euro sign has no code page 437 code and is dropped.
    ASSERT_TRUE(x_->bind_keysyms({"eacute", "udiaeresis", "EuroSign", "ntilde", "U2591", "section", "paragraph"}))
        << "the X server has no spare keycodes for the characters";
    run_xdotool({"type", "--delay", "20", "\u00e9\u00fc\u20ac\u00f1\u2591\u00a7\u00b6x"});
    EXPECT_EQ(codes_through('x'), (std::vector<int>{130, 129, 164, 176, 21, 20, 'x'}));
}

TEST_F(WindowDeviceTest, HeldKeyRepeats)
{
    run_xdotool({"keydown", "Right", "sleep", "1", "keyup", "Right", "key", "x"});
    std::vector<int> codes = codes_through('x');
    ASSERT_FALSE(codes.empty());
    codes.pop_back();
    ASSERT_GE(codes.size(), 6u) << "fewer than three arrows from a key held for a second";
    ASSERT_EQ(codes.size() % 2, 0u) << "half an arrow";
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        ASSERT_EQ(codes[i], 0);
        ASSERT_EQ(codes[i + 1], 77);
    }
}

// Ctrl+F5 is no key: the device asks the library to save, once for each press, and
// writes nothing itself.
TEST_F(WindowDeviceTest, AltEnterAndControlF5StayWithTheWindow)
{
    const std::string folder = make_scratch_folder("window-snapshots");
    screen_ = patterned_screen();
    device_->present(screen_, screen_.take_changed_area());
    {
        ScopedWorkingFolder working(folder);
        run_xdotool({"key", "--delay", "20", "alt+Return", "alt+Return", "ctrl+F5", "alt+KP_Enter", "alt+KP_Enter",
                     "ctrl+F5", "x"});
        EXPECT_EQ(codes_through('x'), std::vector<int>{'x'});
    }
    EXPECT_EQ(saves_asked_, 2);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The title as window managers show it (_NET_WM_NAME, UTF-8), and as older ones read it
// (WM_NAME, Latin-1), whatever the C library's locale: the program sets none, so it is
// "C", where no em dash exists.
TEST_F(WindowDeviceTest, TitleIsRightInEveryLocale)
{
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
        const std::string place = std::string("~/Bilder/") + locale + "-caf\u00e9.png";
        device_->show_message("saved " + place);
        EXPECT_TRUE(property_becomes(*x_, window_, "_NET_WM_NAME", "KORVESTAN \u2014 saved " + place));
        EXPECT_TRUE(property_becomes(*x_, window_, "WM_NAME",
                                     std::string("KORVESTAN - saved ~/Bilder/") + locale + "-caf\xe9.png"));
    }
    std::setlocale(LC_CTYPE, "C");
}

// With a drawing open the title names it, and a message gives way to that again.
TEST_F(WindowDeviceTest, TitleNamesTheDrawingAndComesBackToItAfterAMessage)
{
    const std::string drawing = "\u0441\u043a\u0435\u0442\u0447.korvestan";
    const std::string drawing_title = drawing + " \u2014 KORVESTAN";
    device_->show_drawing_name(drawing);
    EXPECT_TRUE(property_becomes(*x_, window_, "_NET_WM_NAME", drawing_title));
    EXPECT_TRUE(property_becomes(*x_, window_, "WM_NAME", "?????.korvestan - KORVESTAN"));

    device_->show_message("saved korvestan-001.png");
    EXPECT_TRUE(property_becomes(*x_, window_, "_NET_WM_NAME", "KORVESTAN \u2014 saved korvestan-001.png"));
    // The device takes the message away while it waits; once it has, a key ends the wait.
    auto watcher = XClient::connect(server_->display());
    ASSERT_NE(watcher, nullptr);
    bool came_back = false;
    std::thread watch([&] {
        came_back = property_becomes(*watcher, window_, "_NET_WM_NAME", drawing_title);
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::strcpy(text.text.text, "!");
        SDL_PushEvent(&text);
    });
    EXPECT_EQ(codes_through('!'), std::vector<int>{'!'});
    watch.join();
    EXPECT_TRUE(came_back) << "the message stayed in the title";
}

// Smaller, the window would show a crop of the screen. The minimum holds with either
// renderer: the OpenGL one makes SDL create the window anew, without the hints it had.
TEST_F(WindowDeviceTest, WindowIsNeverSmallerThanTheScreen)
{
    for (const char* renderer : {"", "opengl"}) {
        SCOPED_TRACE(*renderer ? renderer : "the renderer chosen here");
        if (*renderer) {
            device_.reset();
            ScopedEnvironment chosen({{"SDL_RENDER_DRIVER", renderer}});
            device_ = open_window_device();
            ASSERT_NE(device_, nullptr);
            keep_loaded_libraries_loaded();
            const auto window = x_->find_window("KORVESTAN", 5s);
            ASSERT_TRUE(window);
            window_ = *window;
        }
        EXPECT_EQ(x_->minimum_size(window_), (std::pair{Screen::width, Screen::height}));
    }
}

TEST_F(WindowDeviceTest, CloseButtonQueuesEscEachTime)
{
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(x_->request_close(window_));
        EXPECT_EQ(codes_through(27), std::vector<int>{27});
    }
}

TEST_F(WindowDeviceTest, PresentShowsTheScreenAtWholeScale)
{
    // 1280 x 1024 fits 640 x 480 twice over.
    constexpr int scale = 2;
    screen_ = patterned_screen();
    device_->present(screen_, screen_.take_changed_area());
    EXPECT_TRUE(window_shows(shown_at(screen_, scale, 1280, 960, 0, 0), "window-whole"));

    // A part at odd places and of odd size: only it is handed over, and it lands right.
    for (int y = 51; y < 98; ++y)
        for (int x = 101; x < 174; ++x) screen_.set_pixel(x, y, static_cast<std::uint8_t>((x * 3 + y) % 16));
    device_->present(screen_, screen_.take_changed_area());
    EXPECT_TRUE(window_shows(shown_at(screen_, scale, 1280, 960, 0, 0), "window-part"));

    // A new palette changes every pixel, though no pixel changed.
    screen_.palette[1] = {255, 128, 0};
    screen_.palette[0] = {10, 20, 30};
    device_->present(screen_, {});
    EXPECT_TRUE(window_shows(shown_at(screen_, scale, 1280, 960, 0, 0), "window-palette"));
}

TEST_F(WindowDeviceTest, ResizedWindowKeepsWholeScaleInBlackBars)
{
    screen_ = patterned_screen();
    device_->present(screen_, screen_.take_changed_area());
    x_->resize(window_, 1000, 600);
    run_xdotool({"key", "x"});
    EXPECT_EQ(codes_through('x'), std::vector<int>{'x'});
    EXPECT_TRUE(window_shows(shown_at(screen_, 1, 1000, 600, 180, 60), "window-resized"));
}

// The left button pressed, and moved while held, reports the screen pixel under it,
// through the window's scale and its black bars; beyond the picture, at its edge.
TEST_F(WindowDeviceTest, TheLeftButtonHeldReportsTheScreenPixelUnderIt)
{
    const struct {
        const char* name;
        int width, height;  // the window's size; 0: as it opened, twice the screen's
        std::vector<std::string> words;
        IntPoint pixel;
    } cases[] = {
        {"a press at twice the size", 0, 0, {"mousemove", "--window", "W", "201", "101", "mousedown", "1"}, {100, 50}},
        {"a move while held", 0, 0, {"mousemove", "--window", "W", "1001", "601"}, {500, 300}},
        {"moved below the window, off the desktop", 0, 0, {"mousemove", "--window", "W", "400", "1000"}, {200, 479}},
        {"released, then pressed in a window with bars", 1000, 600,
         {"mouseup", "1", "mousemove", "--window", "W", "180", "570", "mousedown", "1"}, {0, 479}},
        {"the picture's far corner there", 1000, 600, {"mousemove", "--window", "W", "819", "539"}, {639, 479}},
        {"in a window smaller than the screen", 300, 200,
         {"mouseup", "1", "mousemove", "--window", "W", "149", "99", "mousedown", "1"}, {320, 238}},
    };
    int width = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.width != width) {
            x_->resize(window_, c.width, c.height);
            ASSERT_TRUE(wait_until_inside(c.width, c.height));
            width = c.width;
        }
        std::vector<std::string> words = c.words;
        for (std::string& word : words)
            if (word == "W") word = std::to_string(window_);
        run_xdotool(words);
        std::vector<int> codes;
        const std::optional<IntPoint> pixel = next_pointer_report(codes);
        ASSERT_TRUE(pixel) << "no report of the pointer";
        EXPECT_EQ(pixel->x, c.pixel.x);
        EXPECT_EQ(pixel->y, c.pixel.y);
        EXPECT_EQ(codes, std::vector<int>{});
    }
    run_xdotool({"mouseup", "1"});
}

// Keys typed before the pointer moved are queued before its report; those typed after
// it wait for a later wait. Moves with no button held report nothing.
TEST_F(WindowDeviceTest, APointerReportKeepsItsPlaceAmongTheKeys)
{
    const std::string window = std::to_string(window_);
    run_xdotool({"mousemove", "--window", window, "11", "11", "mousemove", "--window", window, "21", "21", "key", "a",
                 "mousemove", "--window", window, "41", "41", "mousedown", "1", "mousemove", "--window", window, "61",
                 "61", "key", "b", "mousemove", "--window", window, "81", "81", "mouseup", "1", "key", "x"});
    // What came, in order: the codes and each report's pixel.
    std::string seen;
    WaitLimit limit(20s);
    while (seen.empty() || seen.back() != 'x') {
        const DisplayDevice::Wait result = device_->wait_for_keys(keys_);
        while (!keys_.empty()) seen += static_cast<char>(keys_.pop());
        ASSERT_FALSE(limit.fired()) << "no x came; so far: " << seen;
        if (result == DisplayDevice::Wait::pointer_moved)
            seen += " (" + std::to_string(device_->pointer_pixel().x) + "," + std::to_string(device_->pointer_pixel().y) + ") ";
        else
            ASSERT_EQ(result, DisplayDevice::Wait::keys_ready);
    }
    // The press and the move after it may come as one report, of where it was last.
    if (const std::size_t press = seen.find(" (20,20) "); press != std::string::npos) seen.erase(press, 9);
    EXPECT_EQ(seen, "a (30,30) b (40,40) x");
}

TEST_F(WindowDeviceTest, ExposedWindowIsRepainted)
{
    screen_ = patterned_screen();
    device_->present(screen_, screen_.take_changed_area());
    x_->spoil_and_expose(window_);
    run_xdotool({"key", "x"});
    EXPECT_EQ(codes_through('x'), std::vector<int>{'x'});
    EXPECT_TRUE(window_shows(shown_at(screen_, 2, 1280, 960, 0, 0), "window-exposed"));
}

// Text as an input method may hand it over: several characters at once, or broken.
TEST_F(WindowDeviceTest, TypedTextIsDecodedFromUtf8)
{
    const struct {
        const char* text;
        std::vector<int> codes;
    } cases[] = {
        {"a", {'a'}},
        {"\xC3\xA9", {130}},                          // é
        {"\xE2\x82\xAC", {}},                         // € has no code
        {"\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93", {176, 177, 178}},
        {"ab\xF0\x9F\x98\x80" "c", {'a', 'b', 'c'}},  // beyond the first plane
        {"\xC3", {}},                                  // cut short
        {"\xFF" "b\x80" "c", {'b', 'c'}},             // bytes that start nothing
        {"\xE2\x82" "d", {'d'}},                      // cut short before another
        {"\t\r", {}},                                 // control characters are keys, not text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const char* text : {c.text, "!"}) {
            SDL_Event event{};
            event.type = SDL_TEXTINPUT;
            std::strncpy(event.text.text, text, sizeof event.text.text - 1);
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
        std::vector<int> expected = c.codes;
        expected.push_back('!');
        EXPECT_EQ(codes_through('!'), expected);
    }
}

// Xvfb has no GPU: OpenGL would be Mesa's software rasteriser, with its hundred MB and
// a thread a core. The window draws with SDL's software renderer there, and loads none of it.
TEST_F(WindowDeviceTest, WithoutAGpuTheWindowLoadsNoOpenGl)
{
    SDL_RendererInfo renderer{};
    ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(SDL_GetWindowFromID(1)), &renderer), 0);
    EXPECT_STREQ(renderer.name, "software");
    std::vector<std::string> graphics_libraries;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            for (const char* part : {"libGL", "libEGL", "_dri.so", "libLLVM"})
                if (name.find(part) != std::string::npos) static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        },
        &graphics_libraries);
    EXPECT_EQ(graphics_libraries, std::vector<std::string>{});
}

TEST_F(WindowDeviceTest, RendererResetLosesTheDevice)
{
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    ASSERT_EQ(SDL_PushEvent(&reset), 1);
    EXPECT_EQ(device_->wait_for_keys(keys_), DisplayDevice::Wait::device_lost);
    device_->present(screen_, {0, 0, Screen::width, Screen::height});
    EXPECT_EQ(device_->wait_for_keys(keys_), DisplayDevice::Wait::device_lost);
}

TEST(WindowDeviceLoss, BrokenDisplayConnectionLosesTheDevice)
{
    if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    auto server = XvfbServer::start(800, 600);
    ASSERT_NE(server, nullptr);
    ScopedEnvironment display({{"DISPLAY", server->display().c_str()}, {"WAYLAND_DISPLAY", nullptr}});
    auto device = open_window_device();
    ASSERT_NE(device, nullptr);
    keep_loaded_libraries_loaded();
    Screen screen = patterned_screen();
    device->present(screen, screen.take_changed_area());
    server->stop();
    KeyQueue keys;
    {
        WaitLimit limit(20s);
        EXPECT_EQ(device->wait_for_keys(keys), DisplayDevice::Wait::device_lost);
    }
    device->present(screen, {0, 0, 10, 10});
    device.reset();  // and the process goes on
}

TEST(WindowDeviceDetection, NoAnsweringDesktopMeansNoDevice)
{
    // No desktop named is no news; one named that cannot be reached is told, with why.
    const struct {
        const char* what;
        const char* display;
        const char* wayland_display;
        const char* driver;
        const char* said;  // a part of what standard error must say; "" for nothing at all
    } cases[] = {
        {"no display at all", nullptr, nullptr, nullptr, ""},
        {"an X display that nobody serves", ":7311", nullptr, nullptr, "X display \":7311\""},
        {"a Wayland display that names no socket", nullptr, "no-such-socket", nullptr, "no-such-socket"},
        {"neither answers", ":7311", "no-such-socket", nullptr, "no-such-socket"},
        {"not a display name", "nonsense", nullptr, nullptr, "not a display name"},
        {"SDL's invisible driver", ":7311", nullptr, "offscreen", ""},
        {"SDL's dummy driver", ":7311", nullptr, "dummy", ""},
    };
    const std::string runtime_folder = make_scratch_folder("window-detection");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment environment({{"DISPLAY", c.display},
                                       {"SDL_VIDEODRIVER", c.driver},
                                       {"WAYLAND_DISPLAY", c.wayland_display},
                                       {"WAYLAND_SOCKET", nullptr},
                                       {"XDG_RUNTIME_DIR", runtime_folder.c_str()}});
        ::testing::internal::CaptureStderr();
        const bool opened = open_window_device() != nullptr;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        if (*c.said == '\0')
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

}  // namespace
