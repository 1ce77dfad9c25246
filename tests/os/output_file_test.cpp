// The safe file writer at its edges: a second termination signal in the middle of a
// write (the first one is what started the write, as the snapshot at the end does) or
// a kill leaves no hidden temporary file behind; names and paths as long as the system
// allows are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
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

// No writer of outputs ever goes over or into the drawing itself, whatever leads there,
// nor into a drawing that another program has open; any other locked file is a file.
TEST(SafeFileWriter, NeverWritesOverOrIntoTheDrawingOrOneOpenElsewhere)
{
    const std::string folder = make_scratch_folder("guarded-drawing");
    const std::string drawing = folder + "/d.korvestan";
    const std::string elsewhere = folder + "/open-elsewhere.korvestan";
    const std::string locked_file = folder + "/locked.txt";
    const std::string header = "KORVESTAN drawing 1\nMMMM";
    for (const std::string& path : {drawing, elsewhere}) std::ofstream(path, std::ios::binary) << header;
    std::ofstream(locked_file, std::ios::binary) << "not a drawing";
    fs::create_symlink("d.korvestan", folder + "/link.png");
    fs::create_hard_link(drawing, folder + "/hard.png");
    struct stat info {};
    ASSERT_EQ(::stat(drawing.c_str(), &info), 0);
    guard_from_outputs(info.st_dev, info.st_ino, "d.korvestan");
    const int open_on_drawing = ::open(drawing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(open_on_drawing, 0);
    // Another program's lock: a description of its own, as a second process would hold.
    const int other = ::open(elsewhere.c_str(), O_RDONLY | O_CLOEXEC);
    const int other_on_text = ::open(locked_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::flock(other_on_text, LOCK_EX | LOCK_NB), 0);
    const std::string itself = "it is the drawing d.korvestan itself";
    const std::string open_elsewhere = "it is a drawing open in another program";
    const struct {
        std::string path;
        std::string told;
    } cases[] = {
        {drawing, itself},
        {folder + "/link.png", itself},
        {folder + "/hard.png", itself},
        {"/dev/fd/" + std::to_string(open_on_drawing), itself},
        {"/proc/self/fd/" + std::to_string(open_on_drawing), itself},
        {elsewhere, open_elsewhere},
    };
    const std::vector<std::uint8_t> picture(100, 'P');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(write_file_safely(c.path, picture, ExistingFile::replace, error), WriteOutcome::failed);
        EXPECT_NE(error.find(c.told), std::string::npos) << error;
        error.clear();
        EXPECT_EQ(open_for_appending(c.path, error), -1);
        EXPECT_NE(error.find(c.told), std::string::npos) << error;
        EXPECT_EQ(why_output_is_refused(c.path).find(c.told), 0u) << why_output_is_refused(c.path);
    }
    EXPECT_EQ(read_whole_file(drawing), header);
    EXPECT_EQ(read_whole_file(elsewhere), header);
    EXPECT_TRUE(fs::is_symlink(folder + "/link.png"));
    // A file locked by a program that is no drawing's is written as any other.
    std::string error;
    EXPECT_EQ(why_output_is_refused(locked_file), "");
    EXPECT_EQ(write_file_safely(locked_file, picture, ExistingFile::replace, error), WriteOutcome::written) << error;
    EXPECT_EQ(read_whole_file(locked_file), std::string(100, 'P'));
    // The guarded drawing stays open, as a drawing is while the program runs: its
    // inode is never reused for another test's file.
    for (const int fd : {other, other_on_text}) ::close(fd);
    fs::remove_all(folder);
}

// A path that names a descriptor is written through it: after what is there, never
// replacing the file behind it, whatever kind of file that is.
TEST(SafeFileWriter, ADescriptorIsWrittenThroughAfterWhatIsThere)
{
    const std::string folder = make_scratch_folder("descriptor-output");
    const std::string log = folder + "/log.txt";
    const std::vector<std::uint8_t> picture = {'P', 'N', 'G'};
    for (const bool appending : {false, true}) {
        SCOPED_TRACE(appending ? "opened to append" : "opened to write");
        std::ofstream(log, std::ios::binary) << "";
        const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC | (appending ? O_APPEND : 0));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "before ", 7), 7);
        for (const std::string& path : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
            std::string error;
            EXPECT_EQ(write_file_safely(path, picture, ExistingFile::replace, error), WriteOutcome::written) << error;
            EXPECT_EQ(write_file_safely(path, picture, ExistingFile::keep, error), WriteOutcome::name_taken);
            const int journal = open_for_appending(path, error);
            ASSERT_GE(journal, 0) << error;
            EXPECT_EQ(::write(journal, "keys ", 5), 5);
            ::close(journal);
        }
        ASSERT_EQ(::write(fd, "after", 5), 5);
        ::close(fd);
        EXPECT_EQ(read_whole_file(log), "before PNGkeys PNGkeys after");
    }
    std::string error;
    EXPECT_EQ(write_file_safely("/dev/fd/987", picture, ExistingFile::replace, error), WriteOutcome::failed);
    EXPECT_EQ(error, "descriptor 987 is not open");
    EXPECT_EQ(write_file_safely("", picture, ExistingFile::replace, error), WriteOutcome::failed);
    EXPECT_EQ(error, "the name is empty");
    EXPECT_EQ(open_for_appending("", error), -1);
    EXPECT_EQ(error, "the name is empty");
    fs::remove_all(folder);
}
