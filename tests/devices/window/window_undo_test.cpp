// Undo and redo in a real window on a private X server, typed at as a person would:
// after any mix of keys, undos and redos the window shows the offscreen picture of the
// keys that remain, the drawing file holds exactly those, and so does the key journal.
#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
