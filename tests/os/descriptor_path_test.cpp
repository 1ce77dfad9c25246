// Which paths name a descriptor of this process, through whatever links lead there:
// written through the descriptor, an output goes after what was written to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "os/descriptor_path.h"
#include "run_program.h"

using korvestan::descriptor_named_by;
using namespace korvestan::testing;

TEST(DescriptorPath, NamesADescriptorThroughAnyLinkAndNothingElse)
{
    namespace fs = std::filesystem;
    const std::string folder = make_scratch_folder("descriptor-path");
    fs::create_symlink("/dev/stdout", folder + "/out");
    fs::create_symlink("out", folder + "/out-again");
    fs::create_symlink("/proc/self/fd", folder + "/fds");
    fs::create_symlink("loop", folder + "/loop");
    const std::string file = folder + "/file";
    fs::create_directory(folder + "/sub");
    { std::ofstream(file) << "x"; }
    const std::string own = "/proc/" + std::to_string(::getpid());
    const struct {
        std::string path;
        int fd;
    } cases[] = {
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/stdin", 0},
        {"/dev/fd/1", 1},
        {"/dev/fd/5", 5},
        {"/dev//fd/./5", 5},
        {"/dev/fd/../fd/7", 7},
        {"/proc/self/fd/7", 7},
        {own + "/fd/3", 3},
        {"/proc/thread-self/fd/1", 1},
        {folder + "/out", 1},
        {folder + "/out-again", 1},
        {folder + "/fds/12", 12},
        {folder + "/sub/../out", 1},
        // Not a descriptor: the table itself, what is below an entry, another process's.
        {"/dev/fd", -1},
        {"/proc/self/fd", -1},
        {"/proc/self/fd/1/", -1},
        {"/proc/self/fd/1/x", -1},
        {"/proc/self/fdinfo/1", -1},
        {"/proc/self/fd/x1", -1},
        {"/proc/1/fd/1", -1},
        {"/dev/null", -1},
        {file, -1},
        {folder + "/missing", -1},
        {folder + "/loop", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(descriptor_named_by(c.path), c.fd);
    }
    // A relative path, from where the process is.
    const fs::path previous = fs::current_path();
    fs::current_path("/dev");
    EXPECT_EQ(descriptor_named_by("fd/4"), 4);
    EXPECT_EQ(descriptor_named_by("./stdout"), 1);
    fs::current_path("/");
    EXPECT_EQ(descriptor_named_by("dev/stderr"), 2);
    EXPECT_EQ(descriptor_named_by("../../dev/stderr"), 2);
    fs::current_path(previous);
    fs::remove_all(folder);
}
