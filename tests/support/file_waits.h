#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace korvestan::testing {

// Waits until the file at `path` is exactly `size` bytes long, as a program writing
// to it makes it; false if it is not within a minute.
inline bool grows_to(const std::string& path, std::uintmax_t size)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) == size && !error) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace korvestan::testing
