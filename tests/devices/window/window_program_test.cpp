// The built program in a real window on a private X server, typed at as a person
// would; its picture must be the one the offscreen device draws from the same codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "core/pointer_path.h"
#include "devices/device.h"
#include "png_image.h"
#include "run_program.h"
#include "private_desktop.h"
#include "silent_server.h"
#include "typed_keys.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

// The program's pen starts at the middle of the screen, in white.
constexpr int pen_x = 319, pen_y = 239;
constexpr korvestan::Rgb white{255, 255, 255};

class WindowProgramTest : public PrivateDesktopTest {
protected:
    void SetUp() override
    {
        PrivateDesktopTest::SetUp();
        if (set_up_failed()) return;
        folder_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Starts the program in a window and gives that window the keyboard.
    // `redirections`: as a shell would start the program with them, "2>&-" say.
    std::unique_ptr<ChildProcess> start_in_window(const std::string& snapshot, const std::string& redirections = "")
    {
        ChildSetup setup;
        setup.command = {built_program_path()};
        if (!redirections.empty()) setup.command = {"sh", "-c", "exec \"$0\" " + redirections, built_program_path()};
        setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        setup.working_folder = build_folder();
        setup.output_file = folder_ + "/stdout";
        setup.error_file = folder_ + "/stderr";
        setup.own_process_group = true;  // some tests stop it
        return start_and_focus_window(setup);
    }

    void type(std::vector<std::string> words)
    {
        words.insert(words.begin(), "xdotool");
        ASSERT_TRUE(ran_well(words, 120s));
    }

    // The same codes through the offscreen device, as the picture it leaves.
    std::optional<RgbImage> offscreen_picture(const std::string& codes)
    {
        const std::string snapshot = folder_ + "/offscreen.png";
        ProgramSetup setup;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        const ProgramRun run = run_program(codes, setup);
        EXPECT_EQ(run.exit_status, 1) << run.standard_error;
        return read_png(snapshot);
    }

    // Waits until the window shows `picture` (at whatever whole scale it has), so that
    // everything typed so far has been drawn.
    ::testing::AssertionResult window_shows(const RgbImage& picture)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::optional<RgbImage> shown;
        while (std::chrono::steady_clock::now() < deadline) {
            shown = x_->grab(window_);
            if (shown && shown_at_scale(*shown, picture)) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(20ms);
        }
        if (!shown) return ::testing::AssertionFailure() << "waited 20 s for the expected picture; the window could not be read";
        const std::string path = test_output_path("window-not-shown.png");
        write_png(*shown, path);
        return ::testing::AssertionFailure() << "waited 20 s for the expected picture at a whole scale; the window ("
                                             << shown->width << "x" << shown->height << ") showed " << path << " instead";
    }

    static bool shown_at_scale(const RgbImage& shown, const RgbImage& picture)
    {
        const int scale = shown.width / picture.width;
        if (scale < 1 || shown.height < picture.height * scale) return false;
        const int top = (shown.height - picture.height * scale) / 2;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (shown.at(x * scale, top + y * scale) != picture.at(x, y)) return false;
        return true;
    }

    std::string error_text() const
    {
        std::ifstream said(folder_ + "/stderr");
        return std::string(std::istreambuf_iterator<char>(said), {});
    }

    std::string folder_;
};

TEST_F(WindowProgramTest, TypedKeysDrawWhatTheSameCodesDrawOffscreen)
{
    const std::string snapshot = folder_ + "/window.png";
    auto program = start_in_window(snapshot);
    std::vector<std::string> words{"key", "--delay", "10"};
    for (const std::string& word : xdotool_words(typed_keys)) words.push_back(word);
    words.push_back("Escape");
    const std::string codes = codes_of(typed_keys) + "\x1b";
    type(words);
    ASSERT_EQ(program->wait(60s), 1);

    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";
    const auto offscreen = offscreen_picture(codes);
    ASSERT_TRUE(offscreen);
    EXPECT_TRUE(images_match(*in_window, *offscreen, "window-typed"));
}

// A drawing opens in the window as it was left, its name in the title, and what is
// typed goes on from there and is kept: the window shows what the offscreen device
// draws from all the sessions' keys together.
TEST_F(WindowProgramTest, ADrawingOpensAsItWasLeftAndKeepsWhatIsTyped)
{
    const std::string drawing = folder_ + "/sketch.korvestan";
    const std::string earlier = codes_of(typed_keys);
    std::ofstream(drawing, std::ios::binary) << "KORVESTAN drawing 1\n" << earlier << '\x1b';
    ChildSetup setup;
    setup.command = {built_program_path(), drawing};
    setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", folder_ + "/window.png"}};
    setup.unset = {"KORVESTAN_RECORD"};
    setup.working_folder = build_folder();
    setup.error_file = folder_ + "/stderr";
    auto program = start_and_focus_window(setup, "sketch.korvestan \u2014 KORVESTAN");
    if (HasFatalFailure()) return;
    const auto as_left = offscreen_picture(earlier);
    ASSERT_TRUE(as_left);
    EXPECT_TRUE(window_shows(*as_left)) << "the drawing as it was left";

    std::vector<std::string> words{"key", "--delay", "10"};
    for (const std::string& word : xdotool_words(typed_keys)) words.push_back(word);
    type(words);
    const auto gone_on = offscreen_picture(earlier + codes_of(typed_keys));
    ASSERT_TRUE(gone_on);
    EXPECT_TRUE(window_shows(*gone_on)) << "the drawing gone on";
    type({"key", "Escape"});
    ASSERT_EQ(program->wait(60s), 1) << error_text();
    EXPECT_EQ(read_whole_file(drawing), "KORVESTAN drawing 1\n" + earlier + "\x1b" + codes_of(typed_keys) + "\x1b");
}

// Ctrl+F5 saves the picture as it stood after the keys typed before it, and the title
// says where it went for a few seconds. From a folder it cannot write, an unprivileged
// user's picture goes to the pictures folder that user-dirs.dirs names, made for it.
TEST_F(WindowProgramTest, ControlF5SavesThePictureAndTheTitleSaysWhere)
{
    const std::string codes_before = {0, 'M', 0, 'M', '4', 0, 'P'};
    const auto expected = offscreen_picture(codes_before);
    ASSERT_TRUE(expected);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        bool folder_writable;
        std::string saved;  // relative to the case's folder
        std::string title;
    } cases[] = {
        {"in the current folder", true, "here/korvestan-001.png", "KORVESTAN \u2014 saved korvestan-001.png"},
        {"from a folder it cannot write", false, "home/My Pictures/korvestan-001.png",
         "KORVESTAN \u2014 saved ~/My Pictures/korvestan-001.png (the current folder cannot be written)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.folder_writable && root && !have_program("setpriv")) {
            std::printf("skipped %s: needs setpriv to run as nobody\n", c.name);
            continue;
        }
        const std::filesystem::path folder = std::filesystem::path(folder_) / (c.folder_writable ? "a" : "b");
        std::filesystem::create_directories(folder / "here");
        std::filesystem::create_directories(folder / "home/.config");
        std::ofstream(folder / "home/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/My Pictures\"\n";
        ChildSetup setup;
        setup.command = {built_program_path()};
        if (!c.folder_writable) {
            std::filesystem::permissions(folder / "here", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec |
                                                              std::filesystem::perms::others_read |
                                                              std::filesystem::perms::others_exec);
            // Root writes anywhere: the program runs as user nobody, who owns the home.
            if (root) {
                for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "home"))
                    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
                ASSERT_EQ(::chown((folder / "home").c_str(), 65534, 65534), 0);
                setup.command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", built_program_path()};
            }
        }
        setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"HOME", (folder / "home").string()}};
        setup.unset = {"XDG_CONFIG_HOME", "KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        setup.working_folder = (folder / "here").string();
        setup.error_file = folder_ + "/stderr";
        auto program = start_and_focus_window(setup);
        if (HasFailure()) return;
        type({"key", "--delay", "10", "Right", "Right", "4", "Down", "ctrl+F5", "Down"});
        EXPECT_TRUE(x_->find_window(c.title, 5s)) << "no window titled " << c.title << "; " << error_text();
        const auto saved = read_png((folder / c.saved).string());
        ASSERT_TRUE(saved) << c.saved << " was not saved; " << error_text();
        EXPECT_TRUE(images_match(*saved, *expected, std::string("window-saved-") + (c.folder_writable ? "a" : "b")));
        // The title is the window's own again a few seconds later.
        EXPECT_TRUE(x_->find_window("KORVESTAN", 10s)) << "the message stayed in the title";
        type({"key", "Escape"});
        EXPECT_EQ(program->wait(60s), 1);
        std::filesystem::permissions(folder / "here", std::filesystem::perms::owner_all);
    }
}

// With a drawing open the title names it, as task bars read it (_NET_WM_NAME), from the
// first frame on; a message gives way to it again.
TEST_F(WindowProgramTest, TheTitleNamesTheDrawingOpen)
{
    ChildSetup setup;
    setup.command = {built_program_path(), "sketch.korvestan"};
    setup.environment = {{"KORVESTAN_VIDEO", "window"}};
    setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD", "LANG", "LC_ALL", "LC_CTYPE"};
    setup.working_folder = folder_;
    setup.error_file = folder_ + "/stderr";
    ChildProcess program(setup);
    const std::string title = "sketch.korvestan \u2014 KORVESTAN";
    const auto window = x_->find_window(title, 20s);
    ASSERT_TRUE(window) << "no window titled " << title << "; " << error_text();
    window_ = *window;
    ASSERT_TRUE(x_->focus(window_));
    type({"key", "--delay", "10", "Right", "ctrl+F5"});
    EXPECT_TRUE(x_->find_window("KORVESTAN \u2014 saved korvestan-001.png", 10s)) << error_text();
    EXPECT_TRUE(x_->find_window(title, 10s)) << "the message stayed in the title";
    type({"key", "Escape"});
    EXPECT_EQ(program.wait(60s), 1);
}

// A long drawing says in the title how far it has opened, and the first frame, which
// shows it, gives the title back to the drawing's name. The program is held still for
// a moment as it begins to read the drawing, so that the open outlasts the half second
// after which its progress shows, however quick the machine.
TEST_F(WindowProgramTest, ALongDrawingShowsHowFarItHasOpenedInTheTitleUntilItsFirstFrame)
{
    // A square drawn round again and again: the picture of one round.
    std::string round;
    for (const char scan : {'M', 'P', 'K', 'H'})
        for (int i = 0; i < 50; ++i) round += std::string{'\0', scan};
    {
        std::ofstream drawing(folder_ + "/long.korvestan", std::ios::binary);
        drawing << "KORVESTAN drawing 1\n\r";
        for (int i = 0; i < 50000; ++i) drawing << round;  // 20,000,000 codes
    }
    const std::optional<RgbImage> wanted = offscreen_picture("\r" + round);
    ASSERT_TRUE(wanted);
    ChildSetup setup;
    setup.command = {built_program_path(), "long.korvestan"};
    setup.environment = {{"KORVESTAN_VIDEO", "window"}};
    setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD", "LANG", "LC_ALL", "LC_CTYPE"};
    setup.working_folder = folder_;
    setup.error_file = folder_ + "/stderr";
    setup.own_process_group = true;  // stopped below
    ChildProcess program(setup);
    // The drawing is named just before it is read.
    const std::string title = "long.korvestan \u2014 KORVESTAN";
    const auto window = x_->find_window(title, 20s);
    ASSERT_TRUE(window) << "no window titled " << title << "; " << error_text();
    window_ = *window;
    ::kill(program.pid(), SIGSTOP);
    std::this_thread::sleep_for(600ms);
    ::kill(program.pid(), SIGCONT);
    const auto shown_title = [&] { return x_->text_property(window_, "_NET_WM_NAME").value_or(""); };
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (shown_title().rfind("KORVESTAN \u2014 opening the drawing: ", 0) != 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shown_title().rfind("KORVESTAN \u2014 opening the drawing: ", 0), 0u) << shown_title();
    std::optional<RgbImage> shown;
    while (!((shown = x_->grab(window_)) && shown_at_scale(*shown, *wanted)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(shown && shown_at_scale(*shown, *wanted)) << "the drawing was not shown";
    // Its name is back as it shows: not a message of an open that is over.
    EXPECT_EQ(shown_title(), title);
    ASSERT_TRUE(x_->focus(window_));
    type({"key", "Escape"});
    EXPECT_EQ(program.wait(60s), 1);
}

// What a dock or task bar reads: the window's own icon, and the class that ties the
// window to the desktop entry.
TEST_F(WindowProgramTest, TheWindowHasItsOwnIconAndTheClassItsDesktopEntryNames)
{
    if (!have_program("xprop")) GTEST_SKIP() << "needs xprop";
    auto program = start_in_window("");
    if (HasFailure()) return;
    ChildSetup xprop;
    xprop.command = {"xprop", "-id", std::to_string(window_), "-notype", "-f", "_NET_WM_ICON", "32c",
                     "WM_CLASS", "_NET_WM_ICON"};
    xprop.output_file = folder_ + "/xprop";
    ASSERT_EQ(ChildProcess(xprop).wait(10s), 0);
    const std::string said = read_whole_file(xprop.output_file);

    std::ifstream entry(std::string(KORVESTAN_SOURCE_DIR) + "/packaging/korvestan.desktop");
    std::string line, startup_class;
    while (std::getline(entry, line))
        if (line.rfind("StartupWMClass=", 0) == 0) startup_class = line.substr(15);
    ASSERT_FALSE(startup_class.empty()) << "the desktop entry names no StartupWMClass";
    EXPECT_NE(said.find("WM_CLASS = \"korvestan\", \"" + startup_class + "\"\n"), std::string::npos) << said;

    // The icon: its size twice, then one ARGB value a pixel, not all alike.
    const std::size_t icon = said.find("_NET_WM_ICON = ");
    ASSERT_NE(icon, std::string::npos) << said;
    std::istringstream values(said.substr(icon + 15));
    std::vector<unsigned long> numbers;
    for (std::string number; std::getline(values, number, ',');) numbers.push_back(std::stoul(number));
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 48u);
    EXPECT_EQ(numbers[1], 48u);
    ASSERT_EQ(numbers.size(), 2 + numbers[0] * numbers[1]);
    EXPECT_NE(std::count(numbers.begin() + 2, numbers.end(), numbers[2]), static_cast<std::ptrdiff_t>(48 * 48));
    type({"key", "Escape"});
    EXPECT_EQ(program->wait(60s), 1);
}

TEST_F(WindowProgramTest, HeldArrowDrawsARunOfRepeats)
{
    const std::string snapshot = folder_ + "/window.png";
    auto program = start_in_window(snapshot);
    type({"keydown", "Right", "sleep", "1", "keyup", "Right", "key", "Escape"});
    ASSERT_EQ(program->wait(60s), 1);
    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";

    // However many repeats came, each moved the pen a pixel right.
    int run = 0;
    while (pen_x + run + 1 < in_window->width && in_window->at(pen_x + run + 1, pen_y) == white) ++run;
    EXPECT_GT(run, 1);
    std::string codes;
    for (int i = 0; i < run; ++i) codes += std::string{0, 'M'};
    const auto offscreen = offscreen_picture(codes + "\x1b");
    ASSERT_TRUE(offscreen);
    EXPECT_TRUE(images_match(*in_window, *offscreen, "window-held"));
}

// One thing done to the window in a stroke: the left button pressed at a screen pixel,
// moved there while held, let go, or a key typed.
struct StrokeStep {
    enum Kind { press, move, release, typed } kind;
    korvestan::IntPoint pixel{};
    std::string key_name{};  // xdotool's
    std::string codes{};     // what the key gives the program
    korvestan::IntPoint window_point{-1, -1};  // a move to this point of the window instead, off the screen
};

StrokeStep press(int x, int y) { return {StrokeStep::press, {x, y}}; }
StrokeStep move(int x, int y) { return {StrokeStep::move, {x, y}}; }
StrokeStep release() { return {StrokeStep::release}; }
StrokeStep key(std::string name, std::string codes) { return {StrokeStep::typed, {}, std::move(name), std::move(codes)}; }

std::string ten_arrows(korvestan::Arrow arrow)
{
    std::string codes;
    for (int i = 0; i < 10; ++i) codes += std::string{'\0', static_cast<char>(arrow)};
    return codes;
}

std::vector<StrokeStep> arc_stroke()
{
    std::vector<StrokeStep> steps;
    for (int degrees = 0; degrees <= 180; degrees += 15) {
        const double angle = degrees * 3.14159265358979 / 180;
        const int x = 380 - static_cast<int>(std::lround(60 * (1 - std::cos(angle))));
        const int y = 300 - static_cast<int>(std::lround(60 * std::sin(angle)));
        steps.push_back(degrees == 0 ? press(x, y) : move(x, y));
    }
    steps.push_back(release());
    return steps;
}

// Strokes of the left button in the window, and Shift with arrows: the drawing keeps
// arrow keys only (and the keys typed in between, in their place), each move's along
// the path nearest its line from where the pen was, and the window shows what those
// keys draw offscreen.
TEST_F(WindowProgramTest, PointerStrokesKeepArrowKeysThatDrawWhatTheWindowShows)
{
    using korvestan::IntPoint;
    StrokeStep beyond_the_corner = move(0, 0);
    beyond_the_corner.window_point = {1400, 1100};  // past the desktop's corner: at the screen's corner
    beyond_the_corner.pixel = {639, 479};
    const struct {
        const char* name;
        std::vector<StrokeStep> steps;
    } strokes[] = {
        {"a straight run", {press(100, 100), move(300, 100), release()}},
        {"a diagonal", {press(300, 120), move(400, 220), release()}},
        {"a circle's arc", arc_stroke()},
        {"off the screen's edge", {press(560, 420), beyond_the_corner, move(600, 479), release()}},
        {"a press without a move", {press(50, 60), release()}},
        {"keys typed during a stroke", {press(200, 300), move(250, 300), key("2", "2"), move(250, 350),
                                        key("4", "4"), move(200, 350), release()}},
        {"Shift with arrows", {key("shift+Right", ten_arrows(korvestan::Arrow::right)),
                               key("shift+Up", ten_arrows(korvestan::Arrow::up))}},
    };
    const std::string drawing = folder_ + "/strokes.korvestan";
    const std::string snapshot = folder_ + "/window.png";
    ChildSetup setup;
    setup.command = {built_program_path(), drawing};
    setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    setup.unset = {"KORVESTAN_RECORD"};
    setup.working_folder = build_folder();
    setup.error_file = folder_ + "/stderr";
    auto program = start_and_focus_window(setup, "strokes.korvestan \u2014 KORVESTAN");
    if (HasFatalFailure()) return;
    const auto inside = x_->geometry(window_);
    ASSERT_TRUE(inside);
    const int scale = std::max(1, std::min(inside->width / 640, inside->height / 480));
    const int left = (inside->width - 640 * scale) / 2, top = (inside->height - 480 * scale) / 2;
    const std::string window = std::to_string(window_);

    const std::string header = "KORVESTAN drawing 1\n";
    std::string expected;
    IntPoint pen{pen_x, pen_y};
    for (const auto& stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        for (const StrokeStep& step : stroke.steps) {
            std::vector<std::string> words;
            switch (step.kind) {
            case StrokeStep::press:
            case StrokeStep::move: {
                const IntPoint point = step.window_point.x >= 0
                                           ? step.window_point
                                           : IntPoint{left + step.pixel.x * scale + scale / 2, top + step.pixel.y * scale + scale / 2};
                words = {"mousemove", "--window", window, std::to_string(point.x), std::to_string(point.y)};
                if (step.kind == StrokeStep::press) words.insert(words.end(), {"mousedown", "1"});
                for (const korvestan::Arrow arrow : korvestan::arrows_between(pen, step.pixel))
                    expected += std::string{'\0', static_cast<char>(arrow)};
                pen = step.pixel;
                break;
            }
            case StrokeStep::release: words = {"mouseup", "1"}; break;
            case StrokeStep::typed:
                words = {"key", step.key_name};
                // Shift's ten arrows: each moves the pen as a typed one does.
                for (std::size_t i = 0; i + 1 < step.codes.size(); i += 2)
                    if (step.codes[i] == '\0') pen = korvestan::moved_by(pen, korvestan::Arrow{static_cast<std::uint8_t>(step.codes[i + 1])});
                expected += step.codes;
                break;
            }
            type(words);
            // The keys behind each frame are in the drawing before it shows.
            std::string kept;
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while ((kept = read_whole_file(drawing)) != header + expected && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            ASSERT_EQ(kept.size(), header.size() + expected.size()) << "the drawing's codes after " << words[0];
            ASSERT_TRUE(kept == header + expected) << "the drawing's codes differ after " << words[0];
        }
    }
    const auto drawn = offscreen_picture(expected);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(window_shows(*drawn));
    type({"key", "Escape"});
    ASSERT_EQ(program->wait(60s), 1) << error_text();
    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";
    EXPECT_TRUE(images_match(*in_window, *drawn, "window-strokes"));
    EXPECT_EQ(read_whole_file(drawing), header + expected + "\x1b");
}

TEST_F(WindowProgramTest, CloseButtonEndsTheProgram)
{
    auto program = start_in_window("");
    ASSERT_TRUE(x_->request_close(window_));
    EXPECT_EQ(program->wait(60s), 1);
}

TEST_F(WindowProgramTest, TerminationSignalKeepsTheDrawing)
{
    // The program waits in SDL for the next key when the signal comes.
    const std::string codes = {0, 'M', 0, 'M', '4', 0, 'P', 0, 'P', 'M', 'M'};
    const auto offscreen = offscreen_picture(codes);
    ASSERT_TRUE(offscreen);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string snapshot = folder_ + "/window-" + std::to_string(signal) + ".png";
        auto program = start_in_window(snapshot);
        type({"key", "--delay", "10", "Right", "Right", "4", "Down", "Down", "shift+m", "shift+m"});
        ASSERT_TRUE(window_shows(*offscreen));
        program->kill(signal);
        ASSERT_EQ(program->wait(20s), 1) << "not ended with status 1 within 20 s";
        const auto in_window = read_png(snapshot);
        ASSERT_TRUE(in_window) << "the program saved no snapshot";
        EXPECT_TRUE(images_match(*in_window, *offscreen, "window-signal"));
        EXPECT_NE(error_text().find("signal " + std::to_string(signal)), std::string::npos) << error_text();
    }
}

TEST_F(WindowProgramTest, WindowTakenAwayKeepsTheDrawing)
{
    // windowkill cuts the program's connection; windowclose destroys its window, so
    // that the program's next request on it fails.
    const std::string codes = {0, 'M', 0, 'M', '4', 0, 'P', 0, 'P'};
    const auto offscreen = offscreen_picture(codes);
    ASSERT_TRUE(offscreen);
    for (const char* how : {"windowkill", "windowclose"}) {
        SCOPED_TRACE(how);
        const std::string snapshot = folder_ + "/" + how + ".png";
        auto program = start_in_window(snapshot);
        type({"key", "--delay", "10", "Right", "Right", "4", "Down", "Down"});
        ASSERT_TRUE(window_shows(*offscreen));
        type({how, std::to_string(window_)});
        ASSERT_EQ(program->wait(60s), 1);
        const auto in_window = read_png(snapshot);
        ASSERT_TRUE(in_window) << "the program saved no snapshot";
        EXPECT_TRUE(images_match(*in_window, *offscreen, std::string("window-") + how));
        // The one message first (a sanitizer build may add its own report after it).
        const std::string said = error_text();
        EXPECT_EQ(said.rfind(korvestan::display_lost_message, 0), 0u) << said;
        EXPECT_EQ(said.find("X Error"), std::string::npos) << said;
    }
}

TEST_F(WindowProgramTest, BurstTypedWhileStoppedArrivesWhole)
{
    // Far more keys than the program's key queue holds pile up while it is stopped;
    // every one must be drawn, in order, and the Esc typed last must end it.
    const std::string burst = std::string(2500, 'M') + std::string(2500, 'K') + "4" + std::string(40, 'P');
    const std::string burst_file = folder_ + "/burst";
    std::ofstream(burst_file) << burst;
    const std::string snapshot = folder_ + "/window.png";
    auto program = start_in_window(snapshot);
    // Stopped only once a typed character has been drawn: a window shown is not yet one
    // whose keys become characters (SDL takes the keyboard focus a moment after it is
    // given), and a burst typed before that would be lost.
    ASSERT_NO_FATAL_FAILURE(type({"type", "5"}));
    const auto first_key = offscreen_picture("5");
    ASSERT_TRUE(first_key);
    ASSERT_TRUE(window_shows(*first_key));
    program->kill(SIGSTOP);
    ASSERT_NO_FATAL_FAILURE(type({"type", "--delay", "0", "--file", burst_file}));
    ASSERT_NO_FATAL_FAILURE(type({"key", "Escape"}));
    program->kill(SIGCONT);
    ASSERT_EQ(program->wait(180s), 1) << "the program had not ended 180 s after it was continued";
    EXPECT_EQ(error_text().find("ended by signal"), std::string::npos) << "ended by a signal, not by the Esc typed";
    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";
    const auto offscreen = offscreen_picture("5" + burst + "\x1b");
    ASSERT_TRUE(offscreen);
    EXPECT_TRUE(images_match(*in_window, *offscreen, "window-burst"));
}

TEST_F(WindowProgramTest, RunsWithStandardDescriptorsClosed)
{
    // With them closed, the X connection may be handed one of their numbers, and a
    // message meant for standard error would then go to the X server.
    const auto offscreen = offscreen_picture({0, 'M', '4', 0, 'P', 27});
    ASSERT_TRUE(offscreen);
    for (const char* closed : {"2>&-", "<&- >&- 2>&-"}) {
        for (const bool by_signal : {false, true}) {
            SCOPED_TRACE(std::string(closed) + (by_signal ? ", ended by a signal" : ", ended by Esc"));
            const std::string snapshot = folder_ + "/window-" + std::to_string(by_signal) + ".png";
            std::filesystem::remove(snapshot);
            auto program = start_in_window(snapshot, closed);
            type({"key", "--delay", "10", "Right", "4", "Down"});
            ASSERT_TRUE(window_shows(*offscreen));
            if (by_signal)
                program->kill(SIGTERM);
            else
                type({"key", "Escape"});
            ASSERT_EQ(program->wait(60s), 1);
            const auto in_window = read_png(snapshot);
            ASSERT_TRUE(in_window) << "the program saved no snapshot";
            EXPECT_TRUE(images_match(*in_window, *offscreen, "window-closed-descriptors"));
        }
    }
}

// Display servers that take the connection and never answer, as a hung one does.
class WindowProgramWithSilentServer : public ::testing::Test {
protected:
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> unset;
    };

    void SetUp() override
    {
        // A socket's path has little room: the folder is a short one of its own.
        char folder[] = "/tmp/korvestan-silent-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        const std::string display = start_silent_x_server(x_server_);
        ASSERT_FALSE(display.empty()) << "no display number was free";
        wayland_server_ = std::make_unique<SilentServer>(folder_ + "/wayland-silent", false);
        ASSERT_TRUE(wayland_server_->listening());
        cases_ = {
            {"X", {{"DISPLAY", display}}, {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"}},
            {"Wayland",
             {{"WAYLAND_DISPLAY", "wayland-silent"}, {"XDG_RUNTIME_DIR", folder_}},
             {"DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"}},
        };
    }

    void TearDown() override
    {
        wayland_server_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::string folder_;
    std::unique_ptr<SilentServer> x_server_;
    std::unique_ptr<SilentServer> wayland_server_;
    std::vector<Case> cases_;
};

TEST_F(WindowProgramWithSilentServer, GivesUpAndSaysWhy)
{
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.what);
        ProgramSetup setup;
        setup.environment = c.environment;
        setup.environment.push_back({"KORVESTAN_VIDEO", "window"});
        setup.unset = c.unset;
        const ProgramRun run = run_program("x", setup);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.standard_output.find("Graphics hardware not detected"), std::string::npos) << run.standard_output;
        EXPECT_NE(run.standard_error.find("no answer came in time"), std::string::npos) << run.standard_error;
    }
}

TEST_F(WindowProgramWithSilentServer, TerminationSignalEndsTheWait)
{
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.what);
        ChildSetup setup;
        setup.command = {built_program_path()};
        setup.environment = c.environment;
        setup.environment.push_back({"KORVESTAN_VIDEO", "window"});
        setup.unset = c.unset;
        setup.working_folder = build_folder();
        setup.error_file = folder_ + "/stderr";
        ChildProcess program(setup);
        SilentServer& server = c.what == std::string("X") ? *x_server_ : *wayland_server_;
        ASSERT_TRUE(server.called_within(20s)) << "the program never connected to the silent server";
        program.kill(SIGTERM);
        EXPECT_EQ(program.wait(20s), 1) << "not ended with status 1";
        const std::string said = read_whole_file(folder_ + "/stderr");
        EXPECT_EQ(said.find("no answer came in time"), std::string::npos) << "ended by its own limit, not the signal: " << said;
    }
}

TEST(WindowProgramLosingTheDisplay, SaysSoAndEnds)
{
    if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    auto server = XvfbServer::start(800, 600);
    ASSERT_NE(server, nullptr);
    const std::string folder = make_scratch_folder("window-display-lost");
    ChildSetup setup;
    setup.command = {built_program_path()};
    setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"DISPLAY", server->display()}};
    setup.working_folder = build_folder();
    setup.error_file = folder + "/stderr";
    ChildProcess program(setup);
    {
        // Once the picture is up the program waits for a key: that is when it loses the display.
        auto x = XClient::connect(server->display());
        ASSERT_NE(x, nullptr);
        const auto window = x->find_window("KORVESTAN", 5s);
        ASSERT_TRUE(window) << "no window titled KORVESTAN appeared";
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            const auto shown = x->grab(*window);
            const auto lit = [](korvestan::Rgb c) { return c != korvestan::Rgb{}; };
            if (shown && std::any_of(shown->pixels.begin(), shown->pixels.end(), lit)) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window stayed black";
            std::this_thread::sleep_for(20ms);
        }
    }
    server->stop();
    EXPECT_EQ(program.wait(60s), 1);
    std::ifstream said(folder + "/stderr");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(said), {}).find("display was lost"), std::string::npos);
}

TEST(WindowProgramWithoutDisplay, SaysGraphicsHardwareIsMissing)
{
    ProgramSetup setup;
    setup.unset = {"DISPLAY",         "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                   "XDG_RUNTIME_DIR", "KORVESTAN_VIDEO", "SDL_VIDEODRIVER"};
    const ProgramRun run = run_program("x", setup);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE((run.standard_output + run.standard_error).find("Graphics hardware not detected"), std::string::npos)
        << run.standard_output << run.standard_error;
    // Why, for the user: no desktop was named at all.
    EXPECT_EQ(run.standard_error.rfind("korvestan: no window: no desktop session", 0), 0u) << run.standard_error;
}

}  // namespace
