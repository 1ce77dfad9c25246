// The console in text mode on a real (pseudo-)terminal: the key at the halt prompt,
// signals while it waits, and what the terminal is left in.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_program.h"
#include "terminal_session.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* halt_prompt = "Press any key to halt:";

bool is_raw(const termios& settings) { return !(settings.c_lflag & ECHO) && !(settings.c_lflag & ICANON); }
bool is_cooked(const termios& settings) { return (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON); }

// Whether a signal sent to the process waits to be taken (its /proc status).
bool signal_pending(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            line.find_first_not_of('0', line.find_first_not_of(" \t", 7)) != std::string::npos)
            return true;
    return false;
}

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
        program_ = program_without_data_files(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    ChildSetup program_setup(const std::vector<std::string>& command = {}) const
    {
        ChildSetup setup;
        setup.command = command.empty() ? std::vector<std::string>{program_} : command;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        setup.unset = {"KORVESTAN_SNAPSHOT", "KORVESTAN_RECORD"};
        setup.working_folder = folder_;
        return setup;
    }

    std::string folder_;
    std::string program_;  // a copy that finds no driver file anywhere
};

}  // namespace

TEST_F(HaltPromptTest, AnArrowKeyIsTakenWholeAndNothingOfItReachesTheShell)
{
    // A shell after the program reads what the program left in the terminal.
    TerminalSession session(program_setup(
        {"sh", "-c", "\"$0\"; echo \"status=$?\"; IFS= read -r left; echo \"left=[$left]\"", program_}));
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

// Leading its own session (ssh -t, tmux's exec), the program is never stopped by the
// kernel: a stop request must then leave the key mode on, or the key would wait for Enter.
// So it is in the process group of the session's leader, where a script that tmux runs
// runs it: nothing in the session outside that group could continue it.
TEST_F(HaltPromptTest, AStopThatTheKernelDropsLeavesTheKeyModeOn)
{
    TerminalShape leader;
    leader.leads_session = true;
    TerminalShape orphaned;
    orphaned.orphaned_group = true;
    for (const auto& [what, shape] : {std::pair{"leading its own session", leader},
                                      std::pair{"in the group of the session's leader", orphaned}}) {
        SCOPED_TRACE(what);
        TerminalSession session(program_setup(), shape);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.wait_for_output(halt_prompt, 10s)) << session.output();
        ASSERT_TRUE(becomes_true([&] { return is_raw(session.settings()); }));
        ::kill(session.program(), SIGTSTP);
        EXPECT_TRUE(becomes_true([&] { return !signal_pending(session.program()); })) << "the stop request was never taken";
        // The key mode may be off for a moment while the stop is tried.
        EXPECT_TRUE(becomes_true([&] { return is_raw(session.settings()); }))
            << "the terminal was given back to a program that runs on";
        session.type("x");
        EXPECT_EQ(session.wait(5s), 1);
        EXPECT_TRUE(is_cooked(session.settings()));
    }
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

// With nothing to draw on, standard error says what was tried, why it failed, and
// what to set; standard output keeps the library's own text.
TEST(DeviceChoice, WhenNoDeviceOpensStandardErrorSaysWhyAndWhatToSet)
{
    const std::string no_desktop = "korvestan: no window: no desktop session (DISPLAY and WAYLAND_DISPLAY are unset)\n";
    const std::string no_terminal = "korvestan: no terminal: standard input is not a terminal\n";
    const std::string what_to_set = "korvestan: to run without a screen, as scripts do, set KORVESTAN_VIDEO=offscreen "
                                    "(keys from standard input); or start it in a terminal or a desktop session\n";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string error;
    } cases[] = {
        {"detection", {}, no_desktop + no_terminal + what_to_set},
        {"an empty DISPLAY is no desktop", {{"DISPLAY", ""}}, no_desktop + no_terminal + what_to_set},
        {"the window asked for", {{"KORVESTAN_VIDEO", "window"}}, no_desktop},
        {"a compositor's name with escape codes is shown, not sent",
         {{"KORVESTAN_VIDEO", "window"}, {"WAYLAND_DISPLAY", "w\x1b]2;x\x07"}, {"XDG_RUNTIME_DIR", "/nonexistent"}},
         "korvestan: no window: Wayland display \"w\\x1b]2;x\\x07\": /nonexistent/w\\x1b]2;x\\x07: "
         "No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSetup setup;
        setup.environment = c.environment;
        setup.unset = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "KORVESTAN_VIDEO"};
        const ProgramRun run = run_program("x", setup);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output, "Graphics error: Graphics hardware not detected\nPress any key to halt:");
        EXPECT_EQ(run.standard_error, c.error);
    }
}
