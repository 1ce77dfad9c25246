// The key journal of a window session, typed at as a person would: replayed through
// the offscreen device it draws what the window drew, also after the window's
// program was killed outright.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "png_image.h"
#include "private_desktop.h"
#include "run_program.h"
#include "typed_keys.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the built program in a window on a private desktop with its key journal switched on, and
// gives each test a scratch folder for the journal, pictures and standard error. A test starts the
// window, types through xdotool, ends the program, then feeds the journal to the offscreen device
// and compares pictures. The window has to be started before anything is typed, since the keys go
// to whichever window has the focus.
class JournalWindowTest : public PrivateDesktopTest {
protected:
    void SetUp() override
    {
        PrivateDesktopTest::SetUp();
        // Leaves folder_ empty when there is no desktop, which tells TearDown that there is
        // nothing to remove.
        if (set_up_failed()) return;
        folder_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        journal_ = folder_ + "/journal";
    }
    void TearDown() override
    {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    std::unique_ptr<ChildProcess> start_recording_window(const std::string& snapshot)
    {
        ChildSetup setup;
        setup.command = {built_program_path()};
        setup.environment = {{"KORVESTAN_VIDEO", "window"}, {"KORVESTAN_SNAPSHOT", snapshot},
                             {"KORVESTAN_RECORD", journal_}};
        setup.working_folder = build_folder();
        setup.error_file = folder_ + "/stderr";
        return start_and_focus_window(setup);
    }

    // A failed ASSERT here returns from this helper only; the test that called it runs on, with
    // the failure recorded.
    void type(const std::vector<std::string>& keysyms)
    {
        std::vector<std::string> command{"xdotool", "key", "--delay", "10"};
        command.insert(command.end(), keysyms.begin(), keysyms.end());
        ASSERT_TRUE(ran_well(command, 120s));
    }

    std::optional<RgbImage> offscreen(const std::string& input_file, const std::string& name)
    {
        return offscreen_picture_from(input_file, folder_ + "/" + name + ".png");
    }

    std::string folder_;
    std::string journal_;
};

// Both forms come from the same typed_keys, so the bytes in the journal can be checked against
// what xdotool typed.
const std::vector<std::string> typed = xdotool_words(typed_keys);
const std::string typed_codes = codes_of(typed_keys);

}  // namespace

TEST_F(JournalWindowTest, ReplayedOffscreenItDrawsWhatTheWindowDrew)
{
    if (set_up_failed()) return;
    const std::string snapshot = folder_ + "/window.png";
    auto program = start_recording_window(snapshot);
    std::vector<std::string> keys = typed;
    keys.push_back("Escape");
    type(keys);
    ASSERT_EQ(program->wait(60s), 1) << read_whole_file(folder_ + "/stderr");
    // The Esc that ended the session is journalled too, as the last byte.
    EXPECT_EQ(read_whole_file(journal_), typed_codes + "\x1b");

    const auto in_window = read_png(snapshot);
    ASSERT_TRUE(in_window) << "the program saved no snapshot";
    const auto replayed = offscreen(journal_, "replayed");
    ASSERT_TRUE(replayed);
    EXPECT_TRUE(images_match(*replayed, *in_window, "journal-window"));
}

TEST_F(JournalWindowTest, AfterAKillTheJournalStillHoldsEveryKeyShown)
{
    if (set_up_failed()) return;
    auto program = start_recording_window("");
    type(typed);
    // The journal is written out before each wait, so once it is whole the program
    // has drawn every key and waits for more.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Comparing sizes is enough to end the wait; the contents are checked after the kill, which
    // also reports a journal still short at the deadline.
    while (read_whole_file(journal_).size() < typed_codes.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // SIGKILL cannot be caught, so no handler or exit code gets to write out keys still held in
    // memory.
    program->kill(SIGKILL);
    program->wait(5s);
    ASSERT_EQ(read_whole_file(journal_), typed_codes) << "the journal, after up to 10 s waiting for every typed key in it";

    const std::string expected_input = folder_ + "/expected-keys";
    // This input ends with Esc and the killed session's journal does not, yet both must give the
    // same picture.
    std::ofstream(expected_input, std::ios::binary) << typed_codes << '\x1b';
    const auto expected = offscreen(expected_input, "expected");
    const auto replayed = offscreen(journal_, "replayed");
    ASSERT_TRUE(expected && replayed);
    EXPECT_TRUE(images_match(*replayed, *expected, "journal-window-killed"));
}
