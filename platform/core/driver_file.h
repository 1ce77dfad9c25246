#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/palette.h"

namespace korvestan {

struct DriverMode {
    std::uint16_t number = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t colours = 0;
    bool operator==(const DriverMode&) const = default;
};

// What the driver file tells the library about the display adapter.
struct DriverInfo {
    std::vector<DriverMode> modes;
    Palette palette{};

    const DriverMode* find_mode(int number) const;
    bool operator==(const DriverInfo&) const = default;
};

// The driver file format. Reading checks magic, version, sizes, counts and bounds
// and gives nothing for a damaged file; writing is what the build-time generator uses.
std::optional<DriverInfo> read_driver_file(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> write_driver_file(const DriverInfo& info);

// The adapter this port emulates: VGA's modes with the default palette.
DriverInfo vga_driver_info();

}  // namespace korvestan
