// Undo and redo in a real window on a private X server, typed at as a person would:
// after any mix of keys, undos and redos the window shows the offscreen picture of the
// keys that remain, the drawing file holds exactly those, and so does the key journal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "png_image.h"
#include "private_desktop.h"
#include "run_program.h"
#include "undo_scripts.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

const std::string header = "KORVESTAN drawing 1\n";

class WindowUndoTest : public PrivateDesktopTest {
protected:
    void SetUp() override
    {
        PrivateDesktopTest::SetUp();
        if (set_up_failed()) return;
        folder_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::optional<RgbImage> offscreen_picture(const std::string& codes)
    {
        const std::string snapshot = folder_ + "/offscreen.png";
        ProgramSetup setup;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        setup.unset = {"KORVESTAN_RECORD"};
        const ProgramRun run = run_program(codes, setup);
        EXPECT_EQ(run.exit_status, 1) << run.standard_error;
        return read_png(snapshot);
    }

    // The program in a window on `drawing`, with no snapshot or journal.
    ChildSetup drawing_in_window(const std::string& drawing) const
    {
        ChildSetup setup;
        setup.command = {built_program_path(), drawing};
        setup.environment = {{"KORVESTAN_VIDEO", "window"}};
        setup.unset = {"KORVESTAN_RECORD", "KORVESTAN_SNAPSHOT"};
        setup.working_folder = build_folder();
        setup.error_file = folder_ + "/stderr";
        return setup;
    }

    std::string folder_;
};

TEST_F(WindowUndoTest, EveryScriptLeavesThePictureTheFileAndTheJournalOfTheKeysThatRemain)
{
    for (std::size_t n = 0; n < undo_scripts.size(); ++n) {
        const UndoScript& script = undo_scripts[n];
        SCOPED_TRACE(script.name);
        const std::string drawing = folder_ + "/case-" + std::to_string(n) + ".korvestan";
        const std::string snapshot = folder_ + "/case-" + std::to_string(n) + ".png";
        const std::string journal = folder_ + "/case-" + std::to_string(n) + ".keys";
        if (!script.earlier.empty()) std::ofstream(drawing, std::ios::binary) << header << script.earlier;
        ChildSetup setup;
        setup.command = {built_program_path(), drawing};
        setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", snapshot}, {"KORVESTAN_RECORD", journal}};
        setup.working_folder = build_folder();
        setup.error_file = folder_ + "/stderr-" + std::to_string(n);
        auto program = start_and_focus_window(setup, "case-" + std::to_string(n) + ".korvestan \u2014 KORVESTAN");
        if (HasFatalFailure()) return;
        std::vector<std::string> words{"xdotool", "key", "--delay", "30"};
        for (const UndoStep& step : script.steps) words.emplace_back(step.xdotool);
        words.emplace_back("Escape");
        ASSERT_TRUE(ran_well(words, 120s));
        ASSERT_EQ(program->wait(60s), 1) << read_whole_file(folder_ + "/stderr-" + std::to_string(n));

        const UndoOutcome expected = expected_outcome(script);
        EXPECT_EQ(read_whole_file(drawing), header + expected.file_codes + "\x1b");
        EXPECT_EQ(read_whole_file(journal), expected.picture_codes + "\x1b");
        const auto in_window = read_png(snapshot);
        ASSERT_TRUE(in_window) << "the program saved no snapshot";
        const auto offscreen = offscreen_picture(expected.picture_codes);
        ASSERT_TRUE(offscreen);
        EXPECT_TRUE(images_match(*in_window, *offscreen, "window-undo-" + std::to_string(n)));
    }
}

// The file is shortened as the key is taken back: a kill right after leaves the undone
// state, which the drawing then opens to.
TEST_F(WindowUndoTest, AKillRightAfterAnUndoKeepsTheKeyTakenBack)
{
    const std::string drawing = folder_ + "/killed.korvestan";
    ChildSetup setup = drawing_in_window(drawing);
    auto program = start_and_focus_window(setup, "killed.korvestan \u2014 KORVESTAN");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ran_well({"xdotool", "key", "--delay", "30", "Right", "4", "Down", "ctrl+z", "ctrl+z"}, 120s));
    const std::string kept = header + std::string{0, 'M'};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (read_whole_file(drawing) != kept && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    program->kill(SIGKILL);
    program->wait(60s);
    EXPECT_EQ(read_whole_file(drawing), kept);
}

// A held Ctrl+Z whose repeats came while the program could not take them (here it is
// stopped; in a long drawing it is drawing again): the press takes back one key, and the
// repeats that were waiting when that was shown count as it, so undoing ends with the key.
TEST_F(WindowUndoTest, RepeatsOfAHeldUndoThatWaitedForTheFrameCountOnce)
{
    const std::string drawing = folder_ + "/held.korvestan";
    std::string arrows;
    for (int i = 0; i < 200; ++i) arrows += std::string{0, 'M'};
    std::ofstream(drawing, std::ios::binary) << header << arrows << "\x1b";
    ChildSetup setup = drawing_in_window(drawing);
    setup.own_process_group = true;  // stopped below
    auto program = start_and_focus_window(setup, "held.korvestan \u2014 KORVESTAN");
    if (HasFatalFailure()) return;
    program->kill(SIGSTOP);
    // The desktop repeats a held key after 660 ms, 25 times a second.
    ASSERT_TRUE(ran_well({"xdotool", "keydown", "ctrl", "keydown", "z", "sleep", "2", "keyup", "z", "keyup", "ctrl"}, 60s));
    program->kill(SIGCONT);
    ASSERT_TRUE(ran_well({"xdotool", "key", "Escape"}, 60s));
    ASSERT_EQ(program->wait(60s), 1) << read_whole_file(folder_ + "/stderr");
    EXPECT_EQ(read_whole_file(drawing), header + arrows.substr(2) + "\x1b");
}

// A session started without a drawing file keeps its keys all the same, in the data
// folder, and says where at the end; one that drew nothing leaves nothing, and one
// whose folder cannot be made draws on.
class WindowUnnamedDrawingTest : public WindowUndoTest {};

TEST_F(WindowUnnamedDrawingTest, ASessionWithoutAFileKeepsWhatItDrewAndSaysWhere)
{
    const struct {
        const char* what;
        std::vector<UndoStep> steps;
        bool folder_usable;
        bool kept;
    } cases[] = {
        {"keys drawn are kept", {right_key, colour_key, down_key, undo_step, down_key}, true, true},
        {"a session of Esc alone leaves nothing", {}, true, false},
        {"keys all taken back leave nothing", {right_key, undo_step}, true, false},
        {"a data folder that cannot be made: it draws on", {right_key, colour_key}, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = folder_ + "/data-" + std::to_string(++n);
        // A file where the folder should be: no one, root included, makes a folder in it.
        if (!c.folder_usable) std::ofstream(data) << "not a folder\n";
        const std::string drawings = data + "/korvestan/drawings";
        const std::string snapshot = folder_ + "/unnamed-" + std::to_string(n) + ".png";
        const std::string error_file = folder_ + "/unnamed-stderr-" + std::to_string(n);
        ChildSetup setup;
        setup.command = {built_program_path()};
        setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", snapshot}, {"XDG_DATA_HOME", data}};
        setup.unset = {"KORVESTAN_RECORD"};
        setup.working_folder = build_folder();
        setup.error_file = error_file;
        auto program = start_and_focus_window(setup);
        if (HasFatalFailure()) return;
        std::vector<std::string> words{"xdotool", "key", "--delay", "30"};
        for (const UndoStep& step : c.steps) words.emplace_back(step.xdotool);
        words.emplace_back("Escape");
        ASSERT_TRUE(ran_well(words, 120s));
        ASSERT_EQ(program->wait(60s), 1) << read_whole_file(error_file);

        const UndoOutcome expected = expected_outcome({c.what, "", c.steps});
        const std::string said = read_whole_file(error_file);
        std::vector<std::filesystem::path> kept;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(drawings, error)) kept.push_back(entry.path());
        if (!c.kept) {
            EXPECT_TRUE(kept.empty()) << kept.size() << " files were left, the first " << kept.front();
            EXPECT_EQ(said.find("is kept in"), std::string::npos) << said;
        } else {
            ASSERT_EQ(kept.size(), 1u);
            const std::string name = kept.front().filename().string();
            // Named by the local time the session began: 2027-01-04-214512.korvestan.
            EXPECT_EQ(name.size(), std::string("2027-01-04-214512.korvestan").size()) << name;
            EXPECT_TRUE(name.ends_with(".korvestan")) << name;
            EXPECT_EQ(read_whole_file(kept.front()), header + expected.file_codes + "\x1b");
            EXPECT_NE(said.find("is kept in " + kept.front().string()), std::string::npos) << said;
            EXPECT_NE(said.find("korvestan " + kept.front().string() + "\n"), std::string::npos) << said;
        }
        if (!c.folder_usable) {
            const std::size_t told = said.find("cannot be kept");
            EXPECT_NE(told, std::string::npos) << said;
            EXPECT_EQ(said.find("cannot be kept", told + 1), std::string::npos) << "said once: " << said;
        }
        // Kept or not, what was drawn is on the screen to the end.
        const auto in_window = read_png(snapshot);
        ASSERT_TRUE(in_window);
        const auto offscreen = offscreen_picture(expected.picture_codes);
        ASSERT_TRUE(offscreen);
        EXPECT_TRUE(images_match(*in_window, *offscreen, "window-unnamed-" + std::to_string(n)));
    }
}

// Offscreen every code stays a key, Ctrl+Z's and Ctrl+Y's too: a script's codes are
// all drawn and kept, none taken as an undo.
TEST(OffscreenUndo, CtrlZAndCtrlYCodesAreKeysThere)
{
    const std::string folder = make_scratch_folder("OffscreenUndo");
    const std::string drawing = folder + "/script.korvestan";
    ProgramSetup setup;
    setup.arguments = {drawing};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
    setup.unset = {"KORVESTAN_RECORD", "KORVESTAN_SNAPSHOT"};
    const std::string codes = std::string{0, 'M'} + "\x1a\x1a\x19" + std::string{0, 'P'} + "\x1b";
    EXPECT_EQ(run_program(codes, setup).exit_status, 1);
    EXPECT_EQ(read_whole_file(drawing), header + codes);
    std::filesystem::remove_all(folder);
}

// Scripts and tests keep nothing.
TEST_F(WindowUnnamedDrawingTest, OffscreenKeepsNothing)
{
    const std::string data = folder_ + "/data";
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"XDG_DATA_HOME", data}};
    setup.unset = {"KORVESTAN_RECORD"};
    const ProgramRun run = run_program(std::string{0, 'M', '4'} + "\x1b", setup);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_EQ(run.standard_error, "");
}

}  // namespace
