#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace korvestan::testing {

// The kinds of place that a file the program writes for the user (the snapshot, the
// key journal) may be told to go. The snapshot's test and the journal's test both run
// every one; what must hold afterwards is each writer's own, and a switch over the
// kinds without a default makes each test say it for a kind added here.
enum class FileTarget {
    new_name,
    existing_file,
    existing_file_at_size_limit,
    link_to_file,
    link_to_device,
    fifo_without_reader,
    link_to_fifo,
    folder,
    missing_folder,
};

inline constexpr FileTarget file_targets[] = {
    FileTarget::new_name,      FileTarget::existing_file,       FileTarget::existing_file_at_size_limit,
    FileTarget::link_to_file,  FileTarget::link_to_device,      FileTarget::fifo_without_reader,
    FileTarget::link_to_fifo,  FileTarget::folder,              FileTarget::missing_folder,
};

// What an existing file holds before; the one at the size limit holds 8 KiB.
inline const std::string existing_bytes = "4KK";
inline const std::string bytes_at_size_limit(8192, 'M');

inline const char* described(FileTarget target)
{
    switch (target) {
    case FileTarget::new_name: return "a new name";
    case FileTarget::existing_file: return "an existing file, readable by its owner only";
    case FileTarget::existing_file_at_size_limit: return "an existing file under a file size limit";
    case FileTarget::link_to_file: return "a symbolic link to a file";
    case FileTarget::link_to_device: return "a symbolic link to a device";
    case FileTarget::fifo_without_reader: return "a FIFO without a reader";
    case FileTarget::link_to_fifo: return "a symbolic link to a FIFO without a reader";
    case FileTarget::folder: return "a folder with a file in it";
    case FileTarget::missing_folder: return "a name in a missing folder";
    }
    return "";
}

// Makes the target in the empty `folder` and gives the path to write to: `folder`/target
// (a link's file is `folder`/real, a folder's file `folder`/target/inside).
inline std::string make_file_target(FileTarget target, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::string path = folder + "/target";
    switch (target) {
    case FileTarget::new_name: break;
    case FileTarget::existing_file:
        std::ofstream(path, std::ios::binary) << existing_bytes;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        break;
    case FileTarget::existing_file_at_size_limit: std::ofstream(path, std::ios::binary) << bytes_at_size_limit; break;
    case FileTarget::link_to_file:
        std::ofstream(folder + "/real", std::ios::binary) << existing_bytes;
        fs::create_symlink("real", path);
        break;
    case FileTarget::link_to_device: fs::create_symlink("/dev/null", path); break;
    case FileTarget::fifo_without_reader: ::mkfifo(path.c_str(), 0600); break;
    case FileTarget::link_to_fifo:
        ::mkfifo((folder + "/fifo").c_str(), 0600);
        fs::create_symlink("fifo", path);
        break;
    case FileTarget::folder:
        fs::create_directory(path);
        std::ofstream(path + "/inside", std::ios::binary) << existing_bytes;
        break;
    case FileTarget::missing_folder: return folder + "/missing/target";
    }
    return path;
}

// What must hold after a writer was told `target`, and what it says on standard error.
struct TargetExpectation {
    std::function<void(const std::string& folder)> check;
    const char* told = "";  // on standard error; "" for nothing
    int size_limit = 0;     // in 512-byte blocks; 0 for none
};

// Every writer leaves a device, a FIFO and the links to them as they were: a device takes
// the bytes as it is, and a FIFO nobody reads gets none.
inline TargetExpectation left_in_place(FileTarget target)
{
    namespace fs = std::filesystem;
    switch (target) {
    case FileTarget::link_to_device:
        return {[](const std::string& f) {
            EXPECT_EQ(fs::read_symlink(f + "/target"), "/dev/null");
            EXPECT_TRUE(fs::is_character_file("/dev/null"));
        }};
    case FileTarget::fifo_without_reader:
        return {[](const std::string& f) { EXPECT_TRUE(fs::is_fifo(f + "/target")); }, "nothing is reading from it"};
    case FileTarget::link_to_fifo:
        return {[](const std::string& f) {
                    EXPECT_EQ(fs::read_symlink(f + "/target"), "fifo");
                    EXPECT_TRUE(fs::is_fifo(f + "/fifo"));
                },
                "nothing is reading from it"};
    default: ADD_FAILURE() << described(target) << " is no device or FIFO"; return {};
    }
}

}  // namespace korvestan::testing
