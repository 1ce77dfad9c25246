// What reaches the disk, and how often: a drawing is flushed once when it is closed,
// not once by its flushing thread and again by the close; a new drawing's folder is
// flushed once the drawing is made, so that a power cut cannot lose its name. Every
// flush of this process is seen here: the test's own fsync and fdatasync stand in
// front of the C library's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "os/drawing_file.h"
#include "os/key_journal.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

struct Flush {
    dev_t device;
    ino_t inode;
};

std::mutex flushes_mutex;
std::vector<Flush> flushes;

void note_flush(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    const std::lock_guard lock(flushes_mutex);
    flushes.push_back({info.st_dev, info.st_ino});
}

// How often the file or folder at `path` was flushed since the count was last cleared.
int flushes_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    const std::lock_guard lock(flushes_mutex);
    int count = 0;
    for (const Flush& f : flushes) count += f.device == info.st_dev && f.inode == info.st_ino;
    return count;
}

void clear_flushes()
{
    const std::lock_guard lock(flushes_mutex);
    flushes.clear();
}

}  // namespace

extern "C" int fsync(int fd)
{
    note_flush(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    note_flush(fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

TEST(FileSync, ADrawingIsFlushedOnceWhenItIsClosed)
{
    const std::string folder = make_scratch_folder("file-sync-close");
    const std::string path = folder + "/once.korvestan";
    DrawingOpen opened = open_drawing_to_draw(path);
    ASSERT_TRUE(opened.ok) << opened.error;
    clear_flushes();
    KeyJournal keys(KeyJournal::Kind::drawing);
    keys.keep_in(opened.file.fd, path);
    // Keys written out a moment before the end, as the last frame's are.
    for (const char code : std::string("MMMM")) keys.record(static_cast<std::uint8_t>(code));
    EXPECT_EQ(keys.write_out(), "");
    for (const char code : std::string("PP\x1b")) keys.record(static_cast<std::uint8_t>(code));
    EXPECT_EQ(keys.close(), "");
    EXPECT_EQ(flushes_of(path), 1);
    std::filesystem::remove_all(folder);
}

TEST(FileSync, ANewDrawingsFolderIsFlushedOnceItIsMade)
{
    const std::string folder = make_scratch_folder("file-sync-new");
    clear_flushes();
    DrawingOpen opened = open_drawing_to_draw(folder + "/new.korvestan");
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_TRUE(opened.file.made);
    EXPECT_EQ(flushes_of(folder), 1);
    EXPECT_GE(flushes_of(folder + "/new.korvestan"), 1) << "its first line on the disk";
    ::close(opened.file.fd);
    // An existing drawing makes no new name: its folder is left alone.
    clear_flushes();
    opened = open_drawing_to_draw(folder + "/new.korvestan");
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_FALSE(opened.file.made);
    EXPECT_EQ(flushes_of(folder), 0);
    ::close(opened.file.fd);
    std::filesystem::remove_all(folder);
}
