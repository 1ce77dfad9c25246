/*
 * Checks the driver file from both sides: what the writer makes must read back equal, and a valid
 * file with one thing changed must be refused. The VGA description is the usual starting point,
 * and the damage table edits its written bytes at fixed offsets, so a change of layout must be
 * followed there too.
 */
#include "core/driver_file.h"

#include <gtest/gtest.h>

#include "damaged_bytes.h"

#include <functional>
#include <string>

namespace korvestan {
namespace {

using testing::ByteDamage;
using testing::Bytes;

auto read_exact(const Bytes& bytes) { return testing::read_exact(bytes, read_driver_file); }

// Overwrites two bytes in place, low byte first: 0xFFFF gives FF FF, and 15 gives 0F 00. Both
// positions must already exist, as nothing is resized.
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(DriverFile, RoundTripsTheAdapterInfo)
{
    const DriverInfo info = vga_driver_info();
    auto read = read_exact(write_driver_file(info));
    // An assertion that ends the test, since the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, info);
}

TEST(DriverFile, RoundTripsOtherModesAndColours)
{
    DriverInfo info;
    // Numbers out of order, the smallest sizes and the largest 16-bit values.
    info.modes = {{7, 320, 200, 256}, {0, 1, 1, 2}, {65535, 65535, 65535, 65535}};
    // The red and green parts run in opposite directions, so swapped channels or shifted entries
    // would not compare equal.
    for (std::size_t i = 0; i < info.palette.size(); ++i)
        info.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 0x80};
    auto read = read_exact(write_driver_file(info));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, info);
}

TEST(DriverFile, FindsTheAdapterModesByNumber)
{
    const DriverInfo info = vga_driver_info();
    struct Case {
        int number;
        int width, height;
    };
    for (const Case& c : {Case{0, 640, 200}, Case{1, 640, 350}, Case{2, 640, 480}}) {
        const DriverMode* mode = info.find_mode(c.number);
        ASSERT_NE(mode, nullptr) << c.number;
        EXPECT_EQ(mode->width, c.width) << c.number;
        EXPECT_EQ(mode->height, c.height) << c.number;
        EXPECT_EQ(mode->colours, 16) << c.number;
    }
    // Three numbers without a mode. Cut to 16 bits, 65536 would become 0 and wrongly find the
    // first mode, so the lookup must compare the whole int.
    EXPECT_EQ(info.find_mode(3), nullptr);
    EXPECT_EQ(info.find_mode(-1), nullptr);
    EXPECT_EQ(info.find_mode(65536), nullptr);
    EXPECT_EQ(info.palette, ega_default_palette);
}

// The count rows change only the count and leave the mode bytes as they were, so the stated count
// and the file's size disagree. The adapter has three modes, hence 4 and 2 as the near misses.
TEST(DriverFile, RejectsEveryShortenedOrDamagedFile)
{
    // Offsets: 0 magic, 4 version, 6 mode count, 8 palette count, 10 first mode
    // (number, width, height, colours), 18 second mode.
    const std::vector<ByteDamage> damages = {
        {"bad magic", [](Bytes& b) { b[0] = 'X'; }},
        {"last magic byte", [](Bytes& b) { b[3] ^= 0x20; }},
        {"version 0", [](Bytes& b) { put_u16(b, 4, 0); }},
        {"version 2", [](Bytes& b) { put_u16(b, 4, 2); }},
        {"no modes", [](Bytes& b) { put_u16(b, 6, 0); }},
        {"one mode more than there are", [](Bytes& b) { put_u16(b, 6, 4); }},
        {"one mode fewer than there are", [](Bytes& b) { put_u16(b, 6, 2); }},
        {"huge mode count", [](Bytes& b) { put_u16(b, 6, 0xFFFF); }},
        {"15 colours", [](Bytes& b) { put_u16(b, 8, 15); }},
        {"17 colours", [](Bytes& b) { put_u16(b, 8, 17); }},
        {"zero width", [](Bytes& b) { put_u16(b, 12, 0); }},
        {"zero height", [](Bytes& b) { put_u16(b, 14, 0); }},
        {"zero colours", [](Bytes& b) { put_u16(b, 16, 0); }},
        {"two modes numbered 0", [](Bytes& b) { put_u16(b, 18, 0); }},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }},
        {"over 64 KiB", [](Bytes& b) { b.resize(64 * 1024 + 1); }},
    };
    testing::expect_rejects_damaged_files(write_driver_file(vga_driver_info()), damages, read_driver_file);
}

TEST(DriverFile, RejectsMoreThanSixteenModesEvenWhenTheSizeAgrees)
{
    DriverInfo info = vga_driver_info();
    // Adds numbers 3 to 15 to the adapter's three modes, which makes exactly 16, the most that is
    // accepted.
    for (std::uint16_t n = 3; n < 16; ++n) info.modes.push_back({n, 640, 480, 16});
    ASSERT_TRUE(read_exact(write_driver_file(info)));
    // The seventeenth has a number of its own and a usual size, so only the limit can refuse it.
    info.modes.push_back({16, 640, 480, 16});
    EXPECT_FALSE(read_exact(write_driver_file(info)));
}

}  // namespace
}  // namespace korvestan
