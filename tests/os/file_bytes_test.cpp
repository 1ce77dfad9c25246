// A whole file read within a limit: every byte of a file up to the limit, none of a
// larger one, and the same for a file whose size is not what it says (as /proc's are,
// which say 0).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "os/file_bytes.h"

using korvestan::FileRead;
using korvestan::read_file_bytes;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(FileBytes, AFileUpToTheLimitIsReadWholeAndALargerOneNotAtAll)
{
    const fs::path folder = fs::temp_directory_path() / ("file-bytes-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        std::size_t size, limit;
        FileRead status;
    } cases[] = {
        {0, 10, FileRead::ok},
        {1, 10, FileRead::ok},
        {9, 10, FileRead::ok},
        {10, 10, FileRead::ok},
        {11, 10, FileRead::too_large},
        {70000, 64 * 1024, FileRead::too_large},
        {65536, 64 * 1024, FileRead::ok},
    };
    for (const auto& c : cases) {
        const std::string path = (folder / ("f" + std::to_string(c.size))).string();
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7 + 1);
        std::ofstream(path, std::ios::binary) << content;
        const auto file = read_file_bytes(path, c.limit);
        EXPECT_EQ(file.status, c.status) << c.size << " bytes, limit " << c.limit;
        if (c.status == FileRead::ok)
            EXPECT_EQ(file.bytes, bytes_of(path)) << c.size << " bytes";
        else
            EXPECT_TRUE(file.bytes.empty());
    }
    fs::remove_all(folder);
}

TEST(FileBytes, AFileThatSaysItIsEmptyIsStillReadToItsEnd)
{
    // /proc/self/cmdline says 0 bytes and holds this test's command line.
    ASSERT_EQ(fs::file_size("/proc/self/cmdline"), 0u);
    const auto whole = read_file_bytes("/proc/self/cmdline", 64 * 1024);
    ASSERT_EQ(whole.status, FileRead::ok);
    EXPECT_EQ(whole.bytes, bytes_of("/proc/self/cmdline"));
    EXPECT_GT(whole.bytes.size(), 1u);

    const auto cut = read_file_bytes("/proc/self/cmdline", whole.bytes.size() - 1);
    EXPECT_EQ(cut.status, FileRead::too_large);
}
