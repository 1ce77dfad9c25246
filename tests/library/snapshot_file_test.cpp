// Where a snapshot or a saved screen goes, what was there before is still there
// afterwards unless the picture replaced it whole; and no target hangs or kills the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "core/screen.h"
#include "file_targets.h"
#include "library/png_snapshot.h"
#include "library/screen_save.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* old_picture = "the user's old picture";

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns.
void write_whole(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in `folder`, so that a temporary file left behind is seen.
std::vector<std::string> names_in(const std::string& folder)
{
    // Links are listed under their own names, whether or not they lead anywhere. Sorting is needed
    // because directory order is unspecified and the tests compare with lists written in order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Tells that the file is a readable PNG of the screen's size, not what it shows; a partly written
// picture should fail to read. Tests that care about the pixels use images_match as well.
bool is_picture(const std::string& path)
{
    const std::optional<RgbImage> image = read_png(path);
    return image && image->width == Screen::width && image->height == Screen::height;
}

struct SnapshotRun {
    // -1 also stands for a program that had not ended when the wait ran out.
    int exit_status = -1;
    std::string standard_error;
};

// The program drawn one step and ended, with KORVESTAN_SNAPSHOT=target. `limit`
// wraps it in a shell that sets a file size limit first (in 512-byte blocks).
SnapshotRun run_with_snapshot(const std::string& scratch, const std::string& target, int limit = 0)
{
    ChildSetup setup;
    setup.command = {built_program_path()};
    // The argument after the script becomes $0, so the program's path needs no quoting inside the
    // script. exec puts the program in the shell's place, which keeps the limit in force and makes
    // the exit status the program's own.
    if (limit > 0) setup.command = {"sh", "-c", "ulimit -f " + std::to_string(limit) + " && exec \"$0\"", built_program_path()};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", target}};
    // The driver and font files lie in the build folder.
    setup.working_folder = build_folder();
    setup.input_file = scratch + "/keys";
    setup.error_file = scratch + "/stderr";
    // One key and then Esc, written before the child starts, as it becomes its standard input.
    write_whole(setup.input_file, "M\x1b");
    ChildProcess program(setup);
    SnapshotRun run;
    // The time limit turns a program that hangs on its target into a failed expectation instead of
    // a test run that never ends.
    run.exit_status = program.wait(20s).value_or(-1);
    run.standard_error = read_whole_file(setup.error_file);
    return run;
}

// The keys and the caught standard error go to scratch_, while the targets have a folder below it
// to themselves. That is why names_in(folder_) can be compared with an exact list: anything extra
// in it was left by the program.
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

namespace {

// What the snapshot leaves at each kind of target (tests/support/file_targets.h).
TargetExpectation expected_after_snapshot(FileTarget target)
{
    using Names = std::vector<std::string>;
    // Each case gives a check of the folder afterwards, and where the snapshot must fail also the
    // text expected on standard error. Only the size limit case adds a third value, the limit for
    // run_with_snapshot.
    switch (target) {
    case FileTarget::new_name:
        return {[](const std::string& f) {
            EXPECT_TRUE(is_picture(f + "/target"));
            EXPECT_EQ(names_in(f), Names{"target"}) << "no leftovers";
        }};
    case FileTarget::existing_file:
        return {[](const std::string& f) {
            EXPECT_TRUE(is_picture(f + "/target")) << "replaced whole";
            // A file put in another's place brings its own permissions, so these are checked as
            // well as the picture.
            EXPECT_EQ(fs::status(f + "/target").permissions(), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(names_in(f), Names{"target"});
        }};
    // A limit of 2 blocks is 1024 bytes, too few for the picture. Going over such a limit raises a
    // signal that ends a process by default, so the normal exit status checked by the test also
    // shows that the program survived it.
    case FileTarget::existing_file_at_size_limit:
        return {[](const std::string& f) {
                    EXPECT_EQ(read_whole_file(f + "/target"), bytes_at_size_limit) << "keeps its old bytes";
                    EXPECT_EQ(names_in(f), Names{"target"});
                },
                "File too large", 2};
    // The link itself must remain with its old target, while the picture lands in the file it
    // names. Replacing "target" directly would turn the link into a plain file.
    case FileTarget::link_to_file:
        return {[](const std::string& f) {
            EXPECT_TRUE(fs::is_symlink(f + "/target"));
            EXPECT_EQ(fs::read_symlink(f + "/target"), "real");
            EXPECT_TRUE(is_picture(f + "/real")) << "the file it leads to is replaced";
            EXPECT_EQ(names_in(f), (Names{"real", "target"}));
        }};
    case FileTarget::link_to_device:
    case FileTarget::fifo_without_reader:
    case FileTarget::link_to_fifo: return left_in_place(target);
    // The file inside the folder shows that the folder was neither emptied nor replaced.
    case FileTarget::folder:
        return {[](const std::string& f) {
                    EXPECT_EQ(read_whole_file(f + "/target/inside"), existing_bytes);
                    EXPECT_EQ(names_in(f), Names{"target"});
                },
                "Is a directory"};
    case FileTarget::missing_folder:
        return {[](const std::string& f) { EXPECT_TRUE(names_in(f).empty()) << "nothing is made"; },
                "No such file or directory"};
    }
    // Reached only for a value outside the cases above.
    return {};
}

}  // namespace

TEST_F(SnapshotTargetTest, WhatWasThereIsStillThere)
{
    for (const FileTarget target : file_targets) {
        SCOPED_TRACE(described(target));
        // A fresh folder for each target keeps the leavings of one case out of the list of names
        // of the next.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        const TargetExpectation expected = expected_after_snapshot(target);
        const SnapshotRun run = run_with_snapshot(scratch_, make_file_target(target, folder_), expected.size_limit);
        // The exit status is the same whether or not the snapshot could be written; a failure
        // shows on standard error alone.
        EXPECT_EQ(run.exit_status, 1) << run.standard_error;
        // An empty text means that nothing at all may be said, not merely that no particular
        // message is expected.
        if (*expected.told)
            EXPECT_NE(run.standard_error.find(std::string(expected.told)), std::string::npos) << run.standard_error;
        else
            EXPECT_EQ(run.standard_error, "");
        expected.check(folder_);
    }
}

TEST_F(SnapshotTargetTest, ADeviceNodeIsWrittenInPlaceAndNeverRemoved)
{
    // A private node of the kind of /dev/full: every write to it fails.
    const std::string node = folder_ + "/full";
    // Without the right to make device nodes the test is skipped, as the situation cannot be set
    // up.
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
    const SnapshotRun run = run_with_snapshot(scratch_, node);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.standard_error.find("No space left on device"), std::string::npos) << run.standard_error;
    struct stat after {};
    // lstat looks at the name itself, so a link put in the node's place would not pass for it. The
    // type and the device number together show that it is still the same kind of node.
    ASSERT_EQ(::lstat(node.c_str(), &after), 0) << "the node is gone";
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, ::makedev(1, 7));
}

TEST_F(SnapshotTargetTest, AFifoWithAReaderGetsTheWholePicture)
{
    const std::string fifo = folder_ + "/fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a fifo waits for the other end, and run_with_snapshot returns only once the program
    // has ended. Reading therefore needs a thread of its own, or the two would wait for each
    // other.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);  // waits for the program to open it
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    const SnapshotRun run = run_with_snapshot(scratch_, fifo);
    // If the program never opened the fifo, the reader is still waiting in its own open. Opening
    // the fifo for writing releases it and closing it again gives it the end of the file, so that
    // join can return.
    if (run.exit_status == -1) {
        // Let the reader go, whatever the program did.
        std::ofstream(fifo, std::ios::binary).flush();
    }
    // `received` belongs to the reader thread until this join, and may be read only after it.
    reader.join();
    EXPECT_EQ(run.exit_status, 1) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    // read_png takes a path, so the bytes received are put in a file first.
    write_whole(scratch_ + "/received.png", received);
    EXPECT_TRUE(is_picture(scratch_ + "/received.png"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The numbered save of a device's Ctrl+F5: never over a name that is taken, whatever
// is at that name.
TEST_F(SnapshotTargetTest, SavedScreensTakeTheFirstFreeNameAndTouchNothingElse)
{
    write_whole(folder_ + "/korvestan-001.png", old_picture);
    // This link leads nowhere, so a check that follows links would take the name for free, and
    // writing through it would create "nowhere".
    fs::create_symlink("nowhere", folder_ + "/korvestan-002.png");
    ::mkfifo((folder_ + "/korvestan-003.png").c_str(), 0600);
    Screen screen;
    screen.clear(4);
    // The save is given an empty folder and so lands in the current one. The current folder
    // belongs to the whole process, so it is put back before any assertion can leave the test.
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    int next_number = 1;
    const NumberedSave save = save_screen_under_new_name(screen, "", next_number);
    fs::current_path(previous);

    EXPECT_TRUE(save.saved) << save.error;
    EXPECT_EQ(save.path, "korvestan-004.png");
    // Numbers 1 to 3 are taken, 4 is used, and the counter is left one past it so that the next
    // save need not try them again.
    EXPECT_EQ(next_number, 5);
    EXPECT_EQ(read_whole_file(folder_ + "/korvestan-001.png"), old_picture);
    EXPECT_EQ(fs::read_symlink(folder_ + "/korvestan-002.png"), "nowhere");
    EXPECT_TRUE(fs::is_fifo(folder_ + "/korvestan-003.png"));
    const std::optional<RgbImage> saved = read_png(folder_ + "/korvestan-004.png");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(images_match(*saved, image_of(screen), "saved-screen"));
    // The exact list also shows that "nowhere" was not created and no temporary file remains.
    EXPECT_EQ(names_in(folder_),
              (std::vector<std::string>{"korvestan-001.png", "korvestan-002.png", "korvestan-003.png",
                                        "korvestan-004.png"}));
}

TEST_F(SnapshotTargetTest, ASavedScreenThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    const std::string folder = folder_ + "/read-only";
    fs::create_directory(folder);
    // Without write permission no file can be created, but the folder can still be entered and
    // listed, which names_in needs below.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Permissions do not hold root back, so the failure could not be brought about.
    if (::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "root writes into any folder";
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    int next_number = 1;
    const NumberedSave save = save_screen_under_new_name(Screen{}, "", next_number);
    fs::current_path(previous);
    EXPECT_FALSE(save.saved);
    EXPECT_NE(save.error.find("korvestan-001.png: Permission denied"), std::string::npos) << save.error;
    EXPECT_TRUE(names_in(folder).empty());
}

// Where Ctrl+F5 saves when the current folder cannot be written.
TEST(PicturesFolder, IsTheOneUserDirsNamesElseTheHomesPictures)
{
    const std::string home = "/home/ann";
    // The function gets the text of the settings file and the home folder as arguments, so none of
    // these paths has to exist. An unusable setting falls back to Pictures in the home; an empty
    // result means that there is no folder to offer. A closing slash is dropped: "$HOME/My
    // Pictures/" gives a path ending in "My Pictures".
    const struct {
        const char* name;
        const char* user_dirs;
        std::string home;
        std::string folder;
    } cases[] = {
        {"no file", "", home, "/home/ann/Pictures"},
        {"as written by xdg-user-dirs",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home, "/home/ann/Bilder"},
        {"an absolute folder, spaces escaped", "XDG_PICTURES_DIR=\"/data/my\\ pictures\"\n", home, "/data/my pictures"},
        {"quoted spaces", "  XDG_PICTURES_DIR=\"$HOME/My Pictures/\"", home, "/home/ann/My Pictures"},
        {"the last line wins", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", home, "/home/ann/b"},
        {"a commented line is no setting", "#XDG_PICTURES_DIR=\"$HOME/old\"\n", home, "/home/ann/Pictures"},
        {"a relative folder means nothing", "XDG_PICTURES_DIR=\"pictures\"\n", home, "/home/ann/Pictures"},
        {"$HOMEWORK is not $HOME", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", home, "/home/ann/Pictures"},
        {"no home, an absolute folder", "XDG_PICTURES_DIR=\"/srv/pictures\"\n", "", "/srv/pictures"},
        {"no home and nothing named", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pictures_folder_from(c.user_dirs, c.home), c.folder);
    }
}

namespace {

// What a call writes to standard error, caught in a file.
class CaughtStandardError {
public:
    // The descriptor itself is redirected, so output written past the C stream is caught too.
    // Flushing first sends text still in the buffer to the old place instead of into the file.
    explicit CaughtStandardError(const std::string& file) : file_(file)
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts standard error back also when a test leaves before asking for the text.
    ~CaughtStandardError() { give_back(); }
    std::string text()
    {
        // Giving back first flushes what is still buffered, so the file is complete when it is
        // read. Nothing is caught after this call.
        give_back();
        return read_whole_file(file_);
    }

private:
    void give_back()
    {
        // A negative descriptor marks that standard error is already back, so the destructor does
        // nothing after text() has run.
        if (saved_ < 0) return;
        // This flush must come before the descriptor is switched back, or the last caught text
        // would go to the real standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::string file_;
    int saved_ = -1;
};

// The environment variable set for the life of this object, as it was afterwards.
class SetVariable {
public:
    SetVariable(const char* name, const char* value) : name_(name)
    {
        // The value is copied because the pointer from getenv may no longer hold after the
        // variable is changed.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value removes the variable for the object's life.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~SetVariable()
    {
        // An optional keeps a variable that was unset apart from one set to an empty text, so each
        // is restored as it was.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// Ctrl+F5 in a current folder that cannot take the picture, for whatever reason (gone,
// or on a file system that takes no files, even from root), saves it in the pictures
// folder and says so. Its numbers go on from the last one used, never back to one
// freed meanwhile. Where neither folder takes it, both reasons are told, and the
// folders' names on standard error only as text a terminal shows.
TEST(ScreenSaveForUser, AnyFailureOfTheCurrentFolderFallsBackToThePicturesFolder)
{
    // An absolute path is needed because the test changes the current folder several times.
    const fs::path scratch = fs::canonical(make_scratch_folder("save-for-user"));
    const fs::path home = scratch / "home";
    fs::create_directories(home);
    const SetVariable home_variable("HOME", home.c_str());
    // With this variable unset the settings are looked for below HOME, which is an empty folder
    // here, so the pictures folder is the default one.
    const SetVariable config_variable("XDG_CONFIG_HOME", nullptr);
    const fs::path previous = fs::current_path();
    // A process may stay in a folder that has been removed, but no file can be created there any
    // more.
    const auto from_folder_gone = [&] {
        fs::create_directory(scratch / "gone");
        fs::current_path(scratch / "gone");
        fs::remove(scratch / "gone");
    };
    const auto from_proc = [] { fs::current_path("/proc"); };
    Screen screen;
    screen.clear(2);

    from_folder_gone();
    std::string said = save_screen_for_user(screen);
    fs::current_path(previous);
    // The number is read from the message rather than assumed, as the count may have moved on
    // earlier in the process. 17 is the length of a name such as "korvestan-001.png": 10 for the
    // prefix, 3 digits and 4 for ".png".
    const std::string first = said.substr(said.find("korvestan-"), 17);
    EXPECT_EQ(said, "saved ~/Pictures/" + first + " (the current folder cannot be written)");
    const std::optional<RgbImage> saved = read_png((home / "Pictures" / first).string());
    ASSERT_TRUE(saved) << said;
    EXPECT_TRUE(images_match(*saved, image_of(screen), "saved-for-user"));

    // Frees the number just used, so that a save which looked for the lowest free name would take
    // it again.
    fs::remove(home / "Pictures" / first);
    from_proc();
    said = save_screen_for_user(screen);
    fs::current_path(previous);
    char next[32];
    // The three digits start at index 10, so "korvestan-001.png" gives 1 and the next name
    // expected is "korvestan-002.png".
    std::snprintf(next, sizeof next, "korvestan-%03d.png", std::stoi(first.substr(10, 3)) + 1);
    EXPECT_EQ(said, "saved ~/Pictures/" + std::string(next) + " (the current folder cannot be written)");
    EXPECT_TRUE(is_picture((home / "Pictures" / next).string()));
    EXPECT_FALSE(fs::exists(home / "Pictures" / first)) << "a freed number was used again";

    // The folder's name holds an escape sequence that would set a terminal's title if it were
    // printed raw.
    const fs::path hostile_home = scratch / "h\x1b]2;pwned\x07";
    fs::create_directories(hostile_home);
    // A plain file under the name Pictures keeps the folder from being made, so both places fail.
    write_whole((hostile_home / "Pictures").string(), "a file, where the folder would be made");
    // This nests inside home_variable: objects are destroyed in reverse order, so HOME goes back
    // to the first home and then to its value from before the test.
    const SetVariable hostile_variable("HOME", hostile_home.c_str());
    from_folder_gone();
    CaughtStandardError caught(scratch / "stderr");
    said = save_screen_for_user(screen);
    fs::current_path(previous);
    const std::string told = caught.text();
    EXPECT_EQ(said.rfind("not saved: ", 0), 0u) << said;
    // This is the reason for the removed current folder; the next line looks for the pictures
    // folder, whose failure must be told as well.
    EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
    EXPECT_NE(said.find("/Pictures"), std::string::npos) << said;
    EXPECT_NE(told.find("korvestan: cannot save the screen: "), std::string::npos) << told;
    // The control characters must appear spelt out, as a backslash, x and two digits, and the line
    // below checks that neither raw byte remains.
    EXPECT_NE(told.find("h\\x1b]2;pwned\\x07/Pictures"), std::string::npos) << told;
    EXPECT_EQ(told.find_first_of("\x1b\x07"), std::string::npos) << told;
    fs::remove_all(scratch);
}
