// The program under tight resource limits: it may not be able to do everything, but it
// always says what it could not do, gives the terminal back and ends with status 1;
// it never aborts, and a signal never goes unanswered.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "address_sanitizer.h"
#include "child_process.h"
#include "key_pipe.h"

#include "png_image.h"
#include "run_program.h"

using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The program drawn one step and ended, with at most `kilobytes` of address space.
ProgramRun run_with_address_space(long kilobytes, const std::string& snapshot)
{
    ProgramSetup setup;
    setup.arguments = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\"", built_program_path()};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    setup.unset = {"KORVESTAN_RECORD"};
    setup.timeout = 30s;
    return run_program_at("sh", "M\x1b", setup);
}

// Too little to load the shared libraries: the system's loader gives up before any code
// of ours runs, and ends the process with status 127 in its own words, which differ
// from one shortage to the next and from one glibc to the next (the libraries' map, its
// table of them, the first thread's TLS...). Our own code never ends with 127 (only 1,
// and 0 or 2 for the command line) and the library's texts go to standard output, so
// the status with nothing on standard output tells it without reading the loader's text.
bool not_loaded(const ProgramRun& run) { return run.exit_status == 127 && run.standard_output.empty(); }

}  // namespace

// From the least address space that the libraries load in, upwards in small steps:
// each allocation that fails on the way is met somewhere else in the program.
TEST(AddressSpaceLimit, EveryShortageIsToldAndEndsWithStatusOne)
{
    if (address_sanitizer) GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here";
    const std::string scratch = make_scratch_folder("address-space");
    const std::string snapshot = scratch + "/shot.png";
    // The least that loads, to 64 KB.
    long loads = 1 << 20, fails = 1024;
    ASSERT_FALSE(not_loaded(run_with_address_space(loads, snapshot))) << "not even 1 GB is enough";
    while (loads - fails > 64) {
        const long middle = (loads + fails) / 2;
        (not_loaded(run_with_address_space(middle, snapshot)) ? fails : loads) = middle;
    }
    int told = 0, drawn = 0, by_the_library = 0;
    for (long limit = fails; limit < fails + 3072; limit += 32) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        std::remove(snapshot.c_str());
        const ProgramRun run = run_with_address_space(limit, snapshot);
        if (not_loaded(run)) continue;
        EXPECT_EQ(run.exit_status, 1) << run.standard_output << run.standard_error;
        EXPECT_FALSE(contains(run.standard_error, "terminate called")) << run.standard_error;
        const bool short_of_memory = contains(run.standard_output, "Not enough memory") ||
                                     contains(run.standard_error, "memory");
        told += short_of_memory;
        // Short while the screen opens: the library's own failure, which the program reports.
        by_the_library += run.standard_output == "Graphics error: Not enough memory to load driver\nPress any key to halt:";
        if (read_png(snapshot))
            ++drawn;
        else
            EXPECT_TRUE(short_of_memory) << "neither drawn nor told why:\n" << run.standard_output << run.standard_error;
    }
    EXPECT_GT(told, 0) << "no limit was tight enough to be felt";
    EXPECT_GT(by_the_library, 0) << "no limit was felt as the screen opened";
    EXPECT_GT(drawn, 0) << "no limit was loose enough to draw";
    std::filesystem::remove_all(scratch);
}

namespace {

// Whether `pid` has a handler of its own for `signal_number`, as /proc tells.
bool catches(pid_t pid, int signal_number)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        return (caught >> (signal_number - 1)) & 1;
    }
    return false;
}

// Descriptors this test was given beyond the standard three (a test runner's, a
// shell's) would be handed on to the program and count against its limit.
void keep_descriptors_from_children()
{
    std::vector<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd > 2) open.push_back(fd);
    }
    for (const int fd : open) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

// With almost no file descriptors to spare, SIGTERM is still answered as Esc is: the
// snapshot where the program could draw at all, status 1 in any case. (With fewer
// than 4 the system cannot even load the program's libraries; where the signal's path
// cannot be made is tested in tests/os/wait_readable_test.cpp.)
TEST(OpenFileLimit, ASignalIsAnsweredAsEscIs)
{
    // Their checks open files of their own (such as the process's memory map), and fail
    // without a descriptor to spare.
    if (address_sanitizer) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    keep_descriptors_from_children();
    const std::string scratch = make_scratch_folder("open-files");
    const struct {
        int limit;
        bool drawn;  // the snapshot is written
    } cases[] = {
        {4, false},  // the signal's path, and no more: no data file can be read
        {5, true},   // the signal's path and one file at a time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("ulimit -n " + std::to_string(c.limit));
        const std::string snapshot = scratch + "/shot.png";
        std::remove(snapshot.c_str());
        KeyPipe keys(scratch + "/keys-" + std::to_string(c.limit));
        ChildSetup setup;
        setup.command = {"sh", "-c", "ulimit -n " + std::to_string(c.limit) + " && exec \"$0\"", built_program_path()};
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
        setup.unset = {"KORVESTAN_RECORD"};
        setup.working_folder = build_folder();
        setup.input_file = keys.path();
        setup.error_file = scratch + "/stderr";
        ChildProcess program(setup);
        ASSERT_TRUE(program.started());
        const pid_t pid = program.pid();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!catches(pid, SIGTERM) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(catches(pid, SIGTERM)) << "the program never took SIGTERM in hand";
        program.kill(SIGTERM);
        EXPECT_EQ(program.wait(30s), 1);
        const std::string told = read_whole_file(setup.error_file);
        EXPECT_NE(told.find("korvestan: ended by signal 15\n"), std::string::npos) << told;
        EXPECT_EQ(read_png(snapshot).has_value(), c.drawn) << told;
    }
    std::filesystem::remove_all(scratch);
}
