// The built program in a window under real (headless) Wayland compositors, with no X
// display: what the screen shows must be, pixel for pixel at a whole scale, what the
// offscreen device draws from the same key codes. Keys are typed with wtype, whose
// virtual keyboard appears for each run of it and is gone right after.
//
// One compositor serves a whole suite, so this program runs as a single test of
// CTest; each suite skips, saying why, where its compositor or tools are missing.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "run_program.h"
#include "typed_keys.h"
#include "wayland_session.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

// The program's pictures for some codes, drawn offscreen.
std::optional<RgbImage> offscreen_picture(const std::string& codes)
{
    const std::string snapshot = make_scratch_folder("wayland-offscreen") + "/offscreen.png";
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    const ProgramRun run = run_program(codes, setup);
    EXPECT_EQ(run.exit_status, 1) << run.standard_error;
    return read_png(snapshot);
}

// Waits until the screen shows `picture` at a whole scale; when it gives up, fails
// saying what the screen showed instead (the last screenshot is kept).
std::optional<FoundPicture> wait_until_shown(WaylandSession& session, const RgbImage& picture)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<RgbImage> screen;
    int screenshots = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // Not faster: each screenshot makes the compositor draw a frame of its own.
        std::this_thread::sleep_for(200ms);
        screen = session.screenshot();
        if (!screen) continue;
        ++screenshots;
        if (const auto found = find_picture(*screen, picture)) return found;
    }
    if (!screen) {
        ADD_FAILURE() << "waited 30 s for the program's screen; of " << screenshots
                      << " screenshots, none showed it, and the last one could not be taken; compositor said: "
                      << session.log_tail();
        return std::nullopt;
    }
    const std::string path = test_output_path("wayland-not-shown.png");
    write_png(*screen, path);
    ADD_FAILURE() << "waited 30 s for the program's " << picture.width << "x" << picture.height
                  << " screen at a whole scale; " << screenshots << " screenshots of " << screen->width << "x"
                  << screen->height << " never showed it, the last one is " << path
                  << "; compositor said: " << session.log_tail();
    return std::nullopt;
}

// Where libdecor finds no plugin, as where none is installed.
const std::pair<std::string, std::string> no_libdecor_plugins{"LIBDECOR_PLUGIN_DIR", "/nonexistent/libdecor-plugins"};

bool libdecor_plugin_installed()
{
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/libdecor/plugins-1", "/usr/lib/aarch64-linux-gnu/libdecor/plugins-1",
                               "/usr/lib/libdecor/plugins-1"}) {
        std::error_code ignored;
        if (std::filesystem::is_directory(folder, ignored) && !std::filesystem::is_empty(folder, ignored)) return true;
    }
    return false;
}

class SwayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        missing_ = WaylandSession::missing_tools({"sway", "grim", "wtype", "swaymsg"});
        if (!missing_.empty()) return;
        session_ = WaylandSession::start_sway(why_not_).release();
    }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override
    {
        if (!missing_.empty()) GTEST_SKIP() << missing_;
        ASSERT_TRUE(session_) << "headless sway did not start: " << why_not_;
    }
    void TearDown() override
    {
        // A test's program that is still up would take the next one's keys.
        program_.reset();
    }

    std::string snapshot_path(const std::string& name) const { return session_->program_folder() + "/" + name; }

    void start(const std::string& snapshot, WaylandSession::Environment environment = {})
    {
        environment.push_back({"KORVESTAN_VIDEO", "window"});
        environment.push_back({"KORVESTAN_SNAPSHOT", snapshot});
        program_ = session_->start_program(environment);
    }

    // One run of wtype: a keyboard that appears, types and goes.
    void type(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"wtype"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(session_->run(command, 10s), 0) << "wtype failed";
    }

    static inline WaylandSession* session_ = nullptr;
    static inline std::string missing_;
    static inline std::string why_not_;
    std::unique_ptr<ChildProcess> program_;
};

TEST_F(SwayTest, WindowIsShownPixelExactWithOrWithoutLibdecorPlugins)
{
    const auto first_screen = offscreen_picture("");
    ASSERT_TRUE(first_screen);
    struct Case {
        const char* what;
        WaylandSession::Environment environment;
    };
    std::vector<Case> cases = {{"no libdecor plugin", {no_libdecor_plugins}}};
    if (libdecor_plugin_installed()) cases.push_back({"the installed libdecor plugin", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(snapshot_path("shown.png"), c.environment);
        EXPECT_TRUE(wait_until_shown(*session_, *first_screen)) << "the window never showed the program's screen";
        program_->kill(SIGTERM);
        EXPECT_EQ(program_->wait(20s), 1) << "the program did not end on SIGTERM";
    }
}

TEST_F(SwayTest, TypedKeysDrawWhatTheSameCodesDrawOffscreen)
{
    const std::string snapshot = snapshot_path("typed.png");
    start(snapshot);
    const auto first_screen = offscreen_picture("");
    ASSERT_TRUE(first_screen);
    ASSERT_TRUE(wait_until_shown(*session_, *first_screen));
    // -s: the keyboard is there before its first key is pressed. Without it the compositor
    // may tell the window of the new keyboard only once that key is down, as a key
    // already held, which is not a key typed into the window.
    std::vector<std::string> arguments{"-s", "200", "-d", "20"};
    for (const std::string& argument : wtype_arguments(typed_keys)) arguments.push_back(argument);
    arguments.insert(arguments.end(), {"-k", "Escape"});
    type(arguments);
    ASSERT_EQ(program_->wait(20s), 1) << "the program did not end on Escape";
    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";
    const auto offscreen = offscreen_picture(codes_of(typed_keys, true) + "\x1b");
    ASSERT_TRUE(offscreen);
    EXPECT_TRUE(images_match(*in_window, *offscreen, "wayland-typed"));
}

TEST_F(SwayTest, KeyboardThatComesAndGoesTwentyTimes)
{
    // Each wtype is a new keyboard with its own keymap, gone as soon as it has typed;
    // often the window hears of it only with its key already down, before any of its
    // modifiers, and on a busy machine that may be so for every one of them. A typing
    // tool held up between a press and its release holds the key down, so it repeats.
    // The program must go on through all of it, take every key it hears as one of the
    // keys typed, and draw what those keys draw: its key journal says which it took.
    const std::string snapshot = snapshot_path("twenty.png");
    const std::string journal = snapshot_path("twenty.keys");
    std::filesystem::remove(journal);
    start(snapshot, {{"KORVESTAN_RECORD", journal}});
    const auto first_screen = offscreen_picture("");
    ASSERT_TRUE(first_screen);
    ASSERT_TRUE(wait_until_shown(*session_, *first_screen));
    // Past the opening screen first, on a keyboard that is there before its key, so that
    // the pen is on the drawing screen however many of the twenty arrive. The journal
    // has the key once the program has taken it (the screen may show repeats of it).
    type({"-s", "200", "x"});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (read_whole_file(journal).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(read_whole_file(journal).empty()) << "in 30 s the program took no key from the first keyboard";
    for (int i = 0; i < 20; ++i) {
        type({"-k", "Right"});
        ASSERT_FALSE(program_->wait(0ms)) << "the program ended after keyboard " << i + 1;
    }
    type({"-s", "200", "-k", "Escape"});
    ASSERT_EQ(program_->wait(20s), 1) << "the program did not end on Escape";
    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";
    const std::string taken = read_whole_file(journal);
    ASSERT_FALSE(taken.empty()) << "the program kept no key journal";
    EXPECT_EQ(taken.back(), '\x1b') << "the last key taken was not Escape";
    // x, then arrows right (0 and M), then Escape: nothing else was typed.
    for (std::size_t i = 0; i + 1 < taken.size(); ++i) {
        const bool x = taken[i] == 'x';
        const bool right = taken[i] == '\0' && i + 1 < taken.size() && taken[i + 1] == 'M';
        ASSERT_TRUE(x || right) << "code " << int(static_cast<unsigned char>(taken[i])) << " at " << i
                                << " of the keys taken was never typed";
        if (right) ++i;
    }
    const auto offscreen = offscreen_picture(taken);
    ASSERT_TRUE(offscreen);
    EXPECT_TRUE(images_match(*in_window, *offscreen, "wayland-twenty"));
}

TEST_F(SwayTest, HiDpiOutputShowsSharpPixels)
{
    ASSERT_EQ(session_->run({"swaymsg", "output HEADLESS-1 scale 2"}, 20s), 0);
    start(snapshot_path("hidpi.png"));
    const auto first_screen = offscreen_picture("");
    ASSERT_TRUE(first_screen);
    const auto found = wait_until_shown(*session_, *first_screen);
    EXPECT_TRUE(found) << "not shown as exact square blocks";
    // Drawn at the output's own pixels: blocks of more than one of them.
    if (found) {
        EXPECT_GE(found->scale, 2);
    }
    program_->kill(SIGTERM);
    EXPECT_EQ(program_->wait(20s), 1) << "the program did not end on SIGTERM";
    EXPECT_EQ(session_->run({"swaymsg", "output HEADLESS-1 scale 1"}, 20s), 0);
}

// cage shows one program, full screen; without -d it asks the client to draw its own
// frame, which is where a window that depends on libdecor's plugins went missing.
TEST(CageTest, WindowIsShownPixelExactWithAndWithoutServerDecorations)
{
    const std::string missing = WaylandSession::missing_tools({"cage", "grim"});
    if (!missing.empty()) GTEST_SKIP() << missing;
    const auto first_screen = offscreen_picture("");
    ASSERT_TRUE(first_screen);
    struct Case {
        std::string what;
        bool server_decorations;
        bool plugin;
    };
    std::vector<Case> cases = {{"frame drawn by the program, no libdecor plugin", false, false},
                               {"frame offered by cage, no libdecor plugin", true, false}};
    if (libdecor_plugin_installed()) {
        cases.push_back({"frame drawn by the program, libdecor plugin", false, true});
        cases.push_back({"frame offered by cage, libdecor plugin", true, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaylandSession::Environment environment = {{"KORVESTAN_VIDEO", "window"}};
        if (!c.plugin) environment.push_back(no_libdecor_plugins);
        std::string why_not;
        auto session = WaylandSession::start_cage(c.server_decorations, environment, why_not);
        ASSERT_TRUE(session) << "headless cage did not start: " << why_not;
        const auto program = session->cage_program_id(10s);
        ASSERT_TRUE(program) << "cage never started the program; cage said: " << session->log_tail();
        const bool shown = wait_until_shown(*session, *first_screen).has_value();
        ::kill(*program, SIGTERM);
        EXPECT_TRUE(shown) << "the window never showed the program's screen";
    }
}

}  // namespace

namespace {

// Whether the process has ended (gone, or a zombie no one has reaped yet).
bool ended(int process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    return line.substr(line.rfind(')') + 2, 1) == "Z";
}

TEST(CageTest, CompositorGoneKeepsTheDrawing)
{
    const std::string missing = WaylandSession::missing_tools({"cage", "grim"});
    if (!missing.empty()) GTEST_SKIP() << missing;
    const auto first_screen = offscreen_picture("");
    ASSERT_TRUE(first_screen);
    std::string why_not;
    auto session =
        WaylandSession::start_cage(false, {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", "lost.png"}}, why_not);
    ASSERT_TRUE(session) << "headless cage did not start: " << why_not;
    const auto program = session->cage_program_id(10s);
    ASSERT_TRUE(program) << "cage never started the program; cage said: " << session->log_tail();
    // Its first screen is drawn once it is shown.
    ASSERT_TRUE(wait_until_shown(*session, *first_screen));
    session->kill_compositor();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!ended(*program) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(ended(*program)) << "the program was still running 20 s after its display went: " << session->log_tail();
    const auto snapshot = read_png(session->program_folder() + "/lost.png");
    ASSERT_TRUE(snapshot) << "the program saved no snapshot";
    EXPECT_TRUE(images_match(*snapshot, *first_screen, "wayland-lost"));
    EXPECT_NE(session->log().find("the display was lost"), std::string::npos) << session->log_tail();
}

// weston's headless backend offers no keyboard at all (no wl_seat), and SDL's video
// start crashes on such a compositor: the window refuses it, saying so, and the
// program falls on to the next device (here none: standard input is no terminal).
TEST(WestonTest, ACompositorWithoutAKeyboardIsRefusedWithAWord)
{
    const std::string missing = WaylandSession::missing_tools({"weston"});
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why_not;
    auto session = WaylandSession::start_weston(why_not);
    ASSERT_TRUE(session) << "headless weston did not start: " << why_not;
    auto program = session->start_program({});
    EXPECT_EQ(program->wait(60s), 1) << "the program did not end as a graphics failure ends; weston said: "
                                     << session->log_tail();
    const std::string said = read_whole_file(session->program_folder() + "/stderr");
    EXPECT_NE(said.find("korvestan: no window: the compositor offers no keyboard"), std::string::npos) << said;
}

}  // namespace
