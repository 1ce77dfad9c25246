/*
 * Converts a DriverInfo to and from its byte layout. The reader checks the file's size before it
 * touches the bytes, because read_u16le has no bounds checks, then walks the modes and the palette
 * with one running offset. The writer puts out the same fields in the same order, so an accepted
 * file writes back to the same bytes.
 */
#include "core/driver_file.h"

#include <cstddef>

#include "core/byte_order.h"

namespace korvestan {

namespace {

// Layout, all numbers little-endian:
//   0  "KVDR"
//   4  u16 version
//   6  u16 mode count
//   8  u16 palette entry count
//  10  modes, 8 bytes each: u16 number, width, height, colours
//      palette, 3 bytes each: red, green, blue
constexpr std::uint8_t magic[4] = {'K', 'V', 'D', 'R'};
constexpr std::uint16_t current_version = 1;
constexpr std::size_t header_size = 10;
constexpr std::size_t mode_size = 8;
constexpr std::size_t colour_size = 3;
constexpr std::size_t max_modes = 16;
constexpr std::size_t max_file_size = 64 * 1024;

bool has_mode_number(const std::vector<DriverMode>& modes, std::uint16_t number)
{
    for (const auto& mode : modes)
        if (mode.number == number) return true;
    return false;
}

}  // namespace

// The pointer goes into modes, so it lasts only while that vector is neither changed nor
// destroyed. A number outside 0 to 65535 matches no mode.
const DriverMode* DriverInfo::find_mode(int number) const
{
    for (const auto& mode : modes)
        if (mode.number == number) return &mode;
    return nullptr;
}

std::optional<DriverInfo> read_driver_file(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > max_file_size || bytes.size() < header_size) return std::nullopt;
    for (std::size_t i = 0; i < sizeof magic; ++i)
        if (bytes[i] != magic[i]) return std::nullopt;
    if (read_u16le(bytes, 4) != current_version) return std::nullopt;

    const std::size_t mode_count = read_u16le(bytes, 6);
    const std::size_t colour_count = read_u16le(bytes, 8);
    if (mode_count < 1 || mode_count > max_modes) return std::nullopt;
    // Palette has a fixed size, so the count in the file can only be 16.
    if (colour_count != Palette{}.size()) return std::nullopt;
    // The whole file is exactly what the header promises; anything else is damage.
    if (bytes.size() != header_size + mode_count * mode_size + colour_count * colour_size) return std::nullopt;

    DriverInfo info;
    // With three modes the palette starts at 10 + 3 * 8 = 34 and ends at 34 + 16 * 3 = 82, the
    // exact size required above, so the offset never passes the end.
    std::size_t at = header_size;
    for (std::size_t i = 0; i < mode_count; ++i, at += mode_size) {
        DriverMode mode{read_u16le(bytes, at), read_u16le(bytes, at + 2), read_u16le(bytes, at + 4),
                        read_u16le(bytes, at + 6)};
        if (mode.width == 0 || mode.height == 0 || mode.colours == 0) return std::nullopt;
        // Two modes under one number would leave find_mode choosing arbitrarily.
        if (has_mode_number(info.modes, mode.number)) return std::nullopt;
        info.modes.push_back(mode);
    }
    for (auto& colour : info.palette) {
        colour = {bytes[at], bytes[at + 1], bytes[at + 2]};
        at += colour_size;
    }
    return info;
}

// Checks nothing itself: info needs 1 to 16 modes with distinct numbers and no zero width, height
// or colours, or read_driver_file will refuse the result.
std::vector<std::uint8_t> write_driver_file(const DriverInfo& info)
{
    std::vector<std::uint8_t> out(std::begin(magic), std::end(magic));
    append_u16le(out, current_version);
    append_u16le(out, static_cast<std::uint16_t>(info.modes.size()));
    append_u16le(out, static_cast<std::uint16_t>(info.palette.size()));
    for (const auto& mode : info.modes) {
        append_u16le(out, mode.number);
        append_u16le(out, mode.width);
        append_u16le(out, mode.height);
        append_u16le(out, mode.colours);
    }
    for (const auto& colour : info.palette) {
        out.push_back(colour.r);
        out.push_back(colour.g);
        out.push_back(colour.b);
    }
    return out;
}

DriverInfo vga_driver_info()
{
    DriverInfo info;
    info.modes = {{0, 640, 200, 16}, {1, 640, 350, 16}, {2, 640, 480, 16}};
    info.palette = ega_default_palette;
    return info;
}

}  // namespace korvestan
