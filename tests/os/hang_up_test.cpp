// Closing the terminal that the program runs in: the terminal's SIGHUP, then the
// kernel's as the terminal goes, are one hang-up, and the program ends as Esc ends it,
// the snapshot written.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "png_image.h"
#include "run_program.h"
#include "terminal_session.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

// Whether the process waits in poll: the program waiting for keys.
bool waits_in_poll(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::string where = read_whole_file(folder + "/wchan");
    if (where.find("poll") != std::string::npos) return true;
    long number = -1;
    if (std::sscanf(read_whole_file(folder + "/syscall").c_str(), "%ld", &number) != 1) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Under the sanitizers the leak check at exit stops the program with ptrace, and waits
// for the stop that attaching sends. The kernel throws a pending stop away when a
// SIGCONT comes, and a hang-up sends one to the session's leader: a terminal closed
// during that check (a moment after the SIGHUP that ended the program) leaves it
// spinning for ever, the checker waiting for a stop that never comes. Here the program
// checks no leaks; the address and behaviour checks stay, and the end by a signal is
// leak-checked where no hang-up comes (the terminal device's tests in tmux).
std::pair<std::string, std::string> without_leak_check()
{
    const char* inherited = std::getenv("LSAN_OPTIONS");
    return {"LSAN_OPTIONS", std::string(inherited ? inherited : "") + (inherited && *inherited ? ":" : "") +
                                "detect_leaks=0"};
}

}  // namespace

TEST(HangUp, ClosingTheTerminalEndsTheProgramAsEscDoesWithTheSnapshotWritten)
{
    const struct {
        const char* name;
        std::function<void(TerminalSession&)> close;
    } cases[] = {
        {"SIGHUP, then the terminal closed 1 ms later",
         [](TerminalSession& t) {
             ::kill(t.program(), SIGHUP);
             std::this_thread::sleep_for(1ms);
             t.hang_up();
         }},
        {"two SIGHUPs 1 ms apart",
         [](TerminalSession& t) {
             ::kill(t.program(), SIGHUP);
             std::this_thread::sleep_for(1ms);
             ::kill(t.program(), SIGHUP);
         }},
        {"two SIGHUPs 5 ms apart",
         [](TerminalSession& t) {
             ::kill(t.program(), SIGHUP);
             std::this_thread::sleep_for(5ms);
             ::kill(t.program(), SIGHUP);
         }},
        {"two SIGHUPs at once",
         [](TerminalSession& t) {
             ::kill(t.program(), SIGHUP);
             ::kill(t.program(), SIGHUP);
         }},
        {"the terminal closed alone", [](TerminalSession& t) { t.hang_up(); }},
    };
    const std::string folder = make_scratch_folder("hang-up");
    const std::string snapshot = folder + "/shot.png";
    // The terminal device also gives back a terminal that is gone.
    for (const char* device : {"offscreen", "cells"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(device) + ": " + c.name);
            std::filesystem::remove(snapshot);
            ChildSetup setup;
            // A drawing too, which its end syncs: an end that takes a little longer.
            const std::string drawing = folder + "/sketch.korvestan";
            std::filesystem::remove(drawing);
            setup.command = {built_program_path(), drawing};
            setup.environment = {{"KORVESTAN_VIDEO", device}, {"KORVESTAN_SNAPSHOT", snapshot}, without_leak_check()};
            setup.unset = {"KORVESTAN_RECORD"};
            setup.working_folder = build_folder();
            // Leading its session, as a program that a terminal window runs itself does
            // (xterm -e): the kernel's own hang-up comes to it.
            TerminalShape shape;
            shape.leads_session = true;
            shape.size = {24, 80, 0, 0};
            TerminalSession terminal(setup, shape);
            ASSERT_TRUE(terminal.started());
            if (std::string(device) == "cells") {
                ASSERT_TRUE(terminal.wait_for_output("Esc ends", 20s)) << terminal.output();
            }
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!waits_in_poll(terminal.program()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            ASSERT_TRUE(waits_in_poll(terminal.program())) << "the program never waited for keys";
            c.close(terminal);
            EXPECT_EQ(terminal.wait(20s), 1);
            const std::optional<RgbImage> written = read_png(snapshot);
            ASSERT_TRUE(written) << "no snapshot";
            EXPECT_EQ(written->width, 640);
            EXPECT_EQ(written->height, 480);
            EXPECT_EQ(read_whole_file(drawing).rfind("KORVESTAN drawing ", 0), 0u);
        }
    }
}
