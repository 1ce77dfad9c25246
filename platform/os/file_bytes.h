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
// A missing file (or folder on the way) is not_found and is not told. Only a regular
// file is read: a folder, FIFO or device, or a file that cannot be opened or read, is
// a read_error, and its reason is told on standard error as "korvestan: PATH: why".
FileBytes read_file_bytes(const std::string& path, std::size_t limit);

// `name` inside `folder`; an empty folder is the current one.
std::string path_in_folder(const std::string& folder, const char* name);

}  // namespace korvestan
