#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvestan {

enum class FileRead { ok, not_found, read_error, too_large };

struct FileBytes {
    FileRead status = FileRead::ok;
    std::vector<std::uint8_t> bytes;
};

// Reads a whole file, but never more than `limit` bytes: a larger one is too_large.
// A folder or anything else that cannot be read in its place is a read_error.
FileBytes read_file_bytes(const std::string& path, std::size_t limit);

// `name` inside `folder`; an empty folder is the current one.
std::string path_in_folder(const std::string& folder, const char* name);

}  // namespace korvestan
