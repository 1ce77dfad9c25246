// Where a snapshot or a saved screen goes, what was there before is still there
// afterwards unless the picture replaced it whole; and no target hangs or kills the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "core/screen.h"
#include "library/png_snapshot.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* old_picture = "the user's old picture";

void write_whole(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in `folder`, so that a temporary file left behind is seen.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool is_picture(const std::string& path)
{
    const std::optional<RgbImage> image = read_png(path);
    return image && image->width == Screen::width && image->height == Screen::height;
}

struct SnapshotRun {
    int exit_status = -1;
    std::string standard_error;
};

// The program drawn one step and ended, with KORVESTAN_SNAPSHOT=target. `limit`
// wraps it in a shell that sets a file size limit first (in 512-byte blocks).
SnapshotRun run_with_snapshot(const std::string& scratch, const std::string& target, int limit = 0)
{
    ChildSetup setup;
    setup.command = {built_program_path()};
    if (limit > 0) setup.command = {"sh", "-c", "ulimit -f " + std::to_string(limit) + " && exec \"$0\"", built_program_path()};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", target}};
    setup.working_folder = build_folder();
    setup.input_file = scratch + "/keys";
    setup.error_file = scratch + "/stderr";
    write_whole(setup.input_file, "M\x1b");
    ChildProcess program(setup);
    SnapshotRun run;
    run.exit_status = program.wait(20s).value_or(-1);
    run.standard_error = read_whole_file(setup.error_file);
    return run;
}

class SnapshotTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        folder_ = scratch_ + "/pictures";
        fs::create_directory(folder_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    std::string scratch_;
    std::string folder_;  // where the targets are; holds nothing else
};

}  // namespace

TEST_F(SnapshotTargetTest, WhatWasThereIsStillThere)
{
    const struct {
        const char* what;
        std::function<std::string(const std::string& folder)> make;  // gives the target
        std::function<void(const std::string& folder)> check;       // what must hold afterwards
        const char* told;                                           // on standard error; "" for nothing
        int size_limit = 0;
    } cases[] = {
        {"a new name gets the picture and no leftovers",
         [](const std::string& f) { return f + "/new.png"; },
         [](const std::string& f) {
             EXPECT_TRUE(is_picture(f + "/new.png"));
             EXPECT_EQ(names_in(f), std::vector<std::string>{"new.png"});
         },
         ""},
        {"an existing file is replaced whole and keeps its permissions",
         [](const std::string& f) {
             write_whole(f + "/old.png", old_picture);
             fs::permissions(f + "/old.png", fs::perms::owner_read | fs::perms::owner_write);
             return f + "/old.png";
         },
         [](const std::string& f) {
             EXPECT_TRUE(is_picture(f + "/old.png"));
             EXPECT_EQ(fs::status(f + "/old.png").permissions(), fs::perms::owner_read | fs::perms::owner_write);
             EXPECT_EQ(names_in(f), std::vector<std::string>{"old.png"});
         },
         ""},
        {"an existing file under a file size limit keeps its old bytes",
         [](const std::string& f) {
             write_whole(f + "/old.png", old_picture);
             return f + "/old.png";
         },
         [](const std::string& f) {
             EXPECT_EQ(read_whole_file(f + "/old.png"), old_picture);
             EXPECT_EQ(names_in(f), std::vector<std::string>{"old.png"});
         },
         "File too large", 2},
        {"a symbolic link stays, and the file it leads to is replaced",
         [](const std::string& f) {
             write_whole(f + "/real.png", old_picture);
             fs::create_symlink("real.png", f + "/link.png");
             return f + "/link.png";
         },
         [](const std::string& f) {
             EXPECT_TRUE(fs::is_symlink(f + "/link.png"));
             EXPECT_EQ(fs::read_symlink(f + "/link.png"), "real.png");
             EXPECT_TRUE(is_picture(f + "/real.png"));
             EXPECT_EQ(names_in(f), (std::vector<std::string>{"link.png", "real.png"}));
         },
         ""},
        {"a symbolic link to a device stays, and so does the device",
         [](const std::string& f) {
             fs::create_symlink("/dev/null", f + "/null.png");
             return f + "/null.png";
         },
         [](const std::string& f) {
             EXPECT_EQ(fs::read_symlink(f + "/null.png"), "/dev/null");
             EXPECT_TRUE(fs::is_character_file("/dev/null"));
         },
         ""},
        {"a FIFO without a reader is reported at once and stays",
         [](const std::string& f) {
             ::mkfifo((f + "/fifo.png").c_str(), 0600);
             return f + "/fifo.png";
         },
         [](const std::string& f) { EXPECT_TRUE(fs::is_fifo(f + "/fifo.png")); },
         "nothing is reading from it"},
        {"a symbolic link to a FIFO without a reader stays, and so does the FIFO",
         [](const std::string& f) {
             ::mkfifo((f + "/fifo").c_str(), 0600);
             fs::create_symlink("fifo", f + "/link.png");
             return f + "/link.png";
         },
         [](const std::string& f) {
             EXPECT_EQ(fs::read_symlink(f + "/link.png"), "fifo");
             EXPECT_TRUE(fs::is_fifo(f + "/fifo"));
         },
         "nothing is reading from it"},
        {"a folder stays with what is in it",
         [](const std::string& f) {
             fs::create_directory(f + "/shot.png");
             write_whole(f + "/shot.png/inside", old_picture);
             return f + "/shot.png";
         },
         [](const std::string& f) {
             EXPECT_EQ(read_whole_file(f + "/shot.png/inside"), old_picture);
             EXPECT_EQ(names_in(f), std::vector<std::string>{"shot.png"});
         },
         "Is a directory"},
        {"a missing folder is reported and nothing is made",
         [](const std::string& f) { return f + "/missing/shot.png"; },
         [](const std::string& f) { EXPECT_TRUE(names_in(f).empty()); },
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        const std::string target = c.make(folder_);
        const SnapshotRun run = run_with_snapshot(scratch_, target, c.size_limit);
        EXPECT_EQ(run.exit_status, 1) << run.standard_error;
        if (*c.told)
            EXPECT_NE(run.standard_error.find(std::string(c.told)), std::string::npos) << run.standard_error;
        else
            EXPECT_EQ(run.standard_error, "");
        c.check(folder_);
    }
}

TEST_F(SnapshotTargetTest, ADeviceNodeIsWrittenInPlaceAndNeverRemoved)
{
    // A private node of the kind of /dev/full: every write to it fails.
    const std::string node = folder_ + "/full";
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
    const SnapshotRun run = run_with_snapshot(scratch_, node);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.standard_error.find("No space left on device"), std::string::npos) << run.standard_error;
    struct stat after {};
    ASSERT_EQ(::lstat(node.c_str(), &after), 0) << "the node is gone";
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, ::makedev(1, 7));
}

TEST_F(SnapshotTargetTest, AFifoWithAReaderGetsTheWholePicture)
{
    const std::string fifo = folder_ + "/fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);  // waits for the program to open it
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    const SnapshotRun run = run_with_snapshot(scratch_, fifo);
    if (run.exit_status == -1) {
        // Let the reader go, whatever the program did.
        std::ofstream(fifo, std::ios::binary).flush();
    }
    reader.join();
    EXPECT_EQ(run.exit_status, 1) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    write_whole(scratch_ + "/received.png", received);
    EXPECT_TRUE(is_picture(scratch_ + "/received.png"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The numbered save of a device's Ctrl+F5: never over a name that is taken, whatever
// is at that name.
TEST_F(SnapshotTargetTest, SavedScreensTakeTheFirstFreeNameAndTouchNothingElse)
{
    write_whole(folder_ + "/korvestan-001.png", old_picture);
    fs::create_symlink("nowhere", folder_ + "/korvestan-002.png");
    ::mkfifo((folder_ + "/korvestan-003.png").c_str(), 0600);
    Screen screen;
    screen.clear(4);
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    int next_number = 1;
    save_screen_under_new_name(screen, next_number);
    fs::current_path(previous);

    EXPECT_EQ(next_number, 5);
    EXPECT_EQ(read_whole_file(folder_ + "/korvestan-001.png"), old_picture);
    EXPECT_EQ(fs::read_symlink(folder_ + "/korvestan-002.png"), "nowhere");
    EXPECT_TRUE(fs::is_fifo(folder_ + "/korvestan-003.png"));
    const std::optional<RgbImage> saved = read_png(folder_ + "/korvestan-004.png");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(images_match(*saved, image_of(screen), "saved-screen"));
    EXPECT_EQ(names_in(folder_),
              (std::vector<std::string>{"korvestan-001.png", "korvestan-002.png", "korvestan-003.png",
                                        "korvestan-004.png"}));
}

TEST_F(SnapshotTargetTest, ASavedScreenThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    const std::string folder = folder_ + "/read-only";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "root writes into any folder";
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    int next_number = 1;
    ::testing::internal::CaptureStderr();
    save_screen_under_new_name(Screen{}, next_number);
    const std::string said = ::testing::internal::GetCapturedStderr();
    fs::current_path(previous);
    EXPECT_NE(said.find("korvestan-001.png: Permission denied"), std::string::npos) << said;
    EXPECT_TRUE(names_in(folder).empty());
}
