// The console in text mode on a real (pseudo-)terminal: the key at the halt prompt,
// signals while it waits, and what the terminal is left in.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "run_program.h"
#include "terminal_session.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* halt_prompt = "Press any key to halt:";

bool is_raw(const termios& settings) { return !(settings.c_lflag & ECHO) && !(settings.c_lflag & ICANON); }
bool is_cooked(const termios& settings) { return (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON); }

template <typename Condition>
bool becomes_true(Condition condition, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The program started where it finds no driver file, so that it stops at the halt
// prompt in text mode, reading the terminal.
class HaltPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    ChildSetup program_setup(const std::vector<std::string>& command = {}) const
    {
        ChildSetup setup;
        setup.command = command.empty() ? std::vector<std::string>{built_program_path()} : command;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        setup.working_folder = folder_;
        return setup;
    }

    std::string folder_;
};

}  // namespace

TEST_F(HaltPromptTest, AnArrowKeyIsTakenWholeAndNothingOfItReachesTheShell)
{
    // A shell after the program reads what the program left in the terminal.
    TerminalSession session(program_setup(
        {"sh", "-c", "\"$0\"; echo \"status=$?\"; IFS= read -r left; echo \"left=[$left]\"", built_program_path()}));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_output(halt_prompt, 10s)) << session.output();
    session.type("\x1b[A");  // the up arrow, as a terminal sends it
    ASSERT_TRUE(session.wait_for_output("status=1", 10s)) << session.output();
    session.type("\n");
    ASSERT_TRUE(session.wait_for_output("]", 10s)) << session.output();
    EXPECT_NE(session.output().find("left=[]"), std::string::npos) << session.output();
    EXPECT_EQ(session.wait(10s), 0);
}

TEST_F(HaltPromptTest, ATerminationSignalEndsTheWaitWithStatus1AndTheTerminalRestored)
{
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        TerminalSession session(program_setup());
        ASSERT_TRUE(session.started());
        const termios& before = session.initial_settings();
        ASSERT_TRUE(session.wait_for_output(halt_prompt, 10s)) << session.output();
        ASSERT_TRUE(becomes_true([&] { return is_raw(session.settings()); }));
        ::kill(session.program(), signal_number);
        EXPECT_EQ(session.wait(5s), 1) << session.output();
        const termios after = session.settings();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_TRUE(session.wait_for_output("ended by signal", 10s)) << session.output();
    }
}

TEST_F(HaltPromptTest, AStopGivesTheTerminalBackAndContinuingTakesItAgain)
{
    TerminalSession session(program_setup());
    ASSERT_TRUE(session.started());
    const termios cooked = session.initial_settings();
    ASSERT_TRUE(is_cooked(cooked));
    ASSERT_TRUE(session.wait_for_output(halt_prompt, 10s)) << session.output();
    ASSERT_TRUE(becomes_true([&] { return is_raw(session.settings()); }));

    ::kill(session.program(), SIGTSTP);
    ASSERT_TRUE(becomes_true([&] { return process_is_stopped(session.program()); })) << "it did not stop";
    EXPECT_TRUE(is_cooked(session.settings())) << "the terminal was left raw while the program is stopped";

    // As a shell does at `fg`: its own settings, then the job continues.
    session.set_settings(cooked);
    ::kill(session.program(), SIGCONT);
    EXPECT_TRUE(becomes_true([&] { return is_raw(session.settings()); })) << "raw mode did not come back";

    session.type("x");
    EXPECT_EQ(session.wait(5s), 1);
    EXPECT_TRUE(is_cooked(session.settings()));
}

TEST(DeviceChoice, AnUnknownDeviceNameIsEchoedWithItsControlBytesEscaped)
{
    ProgramSetup setup;
    setup.environment = {{"KORVESTAN_VIDEO", "\x1b]0;owned\x07\x1b[2Jx\\y\xff"}};
    setup.timeout = 20s;
    const ProgramRun run = run_program("x", setup);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "Graphics error: Graphics hardware not detected\nPress any key to halt:");
    EXPECT_NE(run.standard_error.find("\"\\x1b]0;owned\\x07\\x1b[2Jx\\x5cy\\xff\""), std::string::npos)
        << run.standard_error;
    for (const char c : run.standard_error)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "raw byte " << int(static_cast<unsigned char>(c));
}
