#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvestan {

// All of a file, unpacked if it is gzip-compressed.
std::optional<std::vector<std::uint8_t>> read_gzip_file(const std::string& path, std::string& error);

}  // namespace korvestan
