// The safe file writer at its edges: a second termination signal in the middle of a
// write (the first one is what started the write, as the snapshot at the end does) or
// a kill leaves no hidden temporary file behind; names and paths as long as the system
// allows are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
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

namespace fs = std::filesystem;

// Whether `pid` has a file open in `folder`: a write in progress, whether its
// temporary file has a name or none.
bool writing_in(pid_t pid, const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Forks a writer of ever larger files into `folder`, each one ended by `end` (given
// the writer's pid) once it is seen writing; gives true when one was caught in the
// middle of its write and `ended` says so of its status. `prepare` runs in the
// writer first.
bool caught_in_a_write(const std::string& folder, void (*prepare)(), const std::function<void(pid_t)>& end,
                       bool (*ended)(int status))
{
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    for (std::size_t size = 16 * megabyte; size <= 256 * megabyte; size *= 2) {
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            prepare();
            const std::vector<std::uint8_t> bytes(size, 7);
            std::string error;
            write_file_safely(folder + "/picture.png", bytes, ExistingFile::replace, error);
            ::_exit(0);  // finished before it was ended
        }
        int status = 0;
        bool finished = false;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(finished = ::waitpid(child, &status, WNOHANG) == child) && !writing_in(child, folder) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        if (!finished) {
            end(child);
            if (::waitpid(child, &status, 0) != child) return false;
        }
        std::error_code error;
        fs::remove(folder + "/picture.png", error);
        if (ended(status)) return true;
    }
    return false;
}

void catch_and_raise_termination()
{
    catch_termination_signals();
    ::raise(SIGTERM);  // the first: the program ends, and writes its picture first
}

}  // namespace

TEST(SafeFileWriter, ASecondSignalDuringAWriteLeavesNoTemporaryFile)
{
    const std::string folder = make_scratch_folder("second-signal");
    const bool caught = caught_in_a_write(
        folder, catch_and_raise_termination, [](pid_t child) { ::kill(child, SIGTERM); },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 1; });
    EXPECT_TRUE(caught) << "every write was done before the second signal reached it";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{}) << "a temporary file was left";
    fs::remove_all(folder);
}

// Nothing can clean up after SIGKILL: the file being written has no name until it is
// complete.
TEST(SafeFileWriter, AKillInTheMiddleOfAWriteLeavesNothingBehind)
{
    const std::string folder = make_scratch_folder("killed-writer");
    const bool caught = caught_in_a_write(
        folder, [] {}, [](pid_t child) { ::kill(child, SIGKILL); },
        [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; });
    EXPECT_TRUE(caught) << "every write was done before the kill reached it";
    EXPECT_EQ(names_in(folder), std::vector<std::string>{}) << "a temporary file was left";
    fs::remove_all(folder);
}

namespace {

// A folder below `base` whose path, with a slash and a name of `name_length` bytes
// after it, is `path_length` bytes long; made of names of at most 200 bytes.
std::string folder_for_path(const std::string& base, std::size_t path_length, std::size_t name_length)
{
    std::string folder = base;
    while (folder.size() + 1 + name_length < path_length) {
        const std::size_t room = path_length - name_length - 1 - folder.size();  // for "/" + name, each
        // Never leave a gap of one byte, which no further "/" + name could fill.
        const std::size_t part = room <= 201 ? room - 1 : std::min<std::size_t>(200, room - 3);
        folder += "/" + std::string(part, 'd');
        fs::create_directory(folder);
    }
    return folder;
}

}  // namespace

// The longest names and paths that the system takes are taken for what is written
// too: the temporary file never makes them longer.
TEST(SafeFileWriter, NamesAndPathsAtTheirLimitsAreWritten)
{
    const std::string scratch = fs::canonical(make_scratch_folder("limits")).string();
    const struct {
        const char* what;
        std::size_t name_length;
        std::size_t path_length;  // 0: the name in the scratch folder
    } cases[] = {
        {"a name of 248 bytes", 248, 0},
        {"a name of 255 bytes", 255, 0},
        {"a path of 4088 bytes", 100, 4088},
        {"a path of 4095 bytes", 255, 4095},
    };
    const std::vector<std::uint8_t> first(1000, 1), second(2000, 2);
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = scratch + "/" + std::to_string(++made);
        fs::create_directory(base);
        const std::string folder = c.path_length ? folder_for_path(base, c.path_length, c.name_length) : base;
        const std::string path = folder + "/" + std::string(c.name_length, 'n');
        if (c.path_length) {
            ASSERT_EQ(path.size(), c.path_length);
        }
        std::string error;
        EXPECT_EQ(write_file_safely(path, first, ExistingFile::keep, error), WriteOutcome::written) << error;
        EXPECT_EQ(write_file_safely(path, second, ExistingFile::keep, error), WriteOutcome::name_taken);
        EXPECT_EQ(read_whole_file(path).size(), first.size());
        EXPECT_EQ(write_file_safely(path, second, ExistingFile::replace, error), WriteOutcome::written) << error;
        EXPECT_TRUE(read_whole_file(path) == std::string(second.size(), '\2')) << "not replaced whole";
        EXPECT_EQ(names_in(folder), std::vector<std::string>{std::string(c.name_length, 'n')}) << "no leftovers";
    }
    fs::remove_all(scratch);
}
