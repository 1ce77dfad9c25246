// The safe file writer when signals end the program: a second termination signal in
// the middle of a write (the first one is what started the write, as the snapshot at
// the end does) leaves no hidden temporary file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "os/output_file.h"
#include "os/termination.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;

namespace {

int temporary_files_in(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".picture.png.", 0) == 0) ++count;
    return count;
}

}  // namespace

TEST(SafeFileWriter, ASecondSignalDuringAWriteLeavesNoTemporaryFile)
{
    const std::string folder = make_scratch_folder("second-signal");
    bool caught_during_a_write = false;
    // Larger pictures until one is still being written when the signal comes.
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    for (std::size_t size = 16 * megabyte; size <= 256 * megabyte && !caught_during_a_write; size *= 2) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            catch_termination_signals();
            ::raise(SIGTERM);  // the first: the program ends, and writes its picture first
            const std::vector<std::uint8_t> bytes(size, 7);
            std::string error;
            write_file_safely(folder + "/picture.png", bytes, ExistingFile::replace, error);
            ::_exit(0);  // finished before the second signal came
        }
        int status = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!ended && temporary_files_in(folder) == 0 && std::chrono::steady_clock::now() < deadline) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            std::this_thread::sleep_for(100us);
        }
        if (!ended) {
            ::kill(child, SIGTERM);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        caught_during_a_write = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        EXPECT_EQ(temporary_files_in(folder), 0) << "a temporary file was left, writing " << size << " bytes";
    }
    EXPECT_TRUE(caught_during_a_write) << "every write was done before the second signal reached it";
    std::filesystem::remove_all(folder);
}
