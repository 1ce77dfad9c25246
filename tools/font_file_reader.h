#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvestan {

// Whether `count` items starting at `at` lie within `total`, without overflowing.
inline bool fits_in(std::size_t total, std::uint64_t at, std::uint64_t count)
{
    return at <= total && count <= total - at;
}

// Reads numbers from a piece of a font file. A read past the end gives 0 and is
// remembered, so a parser may read a whole structure and ask once whether it was all there.
class FontFileReader {
public:
    FontFileReader(std::span<const std::uint8_t> bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

    std::size_t size() const { return bytes_.size(); }
    bool overran() const { return overran_; }

    std::uint8_t u8(std::uint64_t at) { return fits(at, 1) ? bytes_[at] : 0; }
    std::uint16_t u16(std::uint64_t at) { return static_cast<std::uint16_t>(number(at, 2)); }
    std::int16_t i16(std::uint64_t at) { return static_cast<std::int16_t>(number(at, 2)); }
    std::int32_t i32(std::uint64_t at) { return static_cast<std::int32_t>(number(at, 4)); }
    std::uint32_t u32(std::uint64_t at) { return number(at, 4); }
    std::span<const std::uint8_t> piece(std::uint64_t at, std::uint64_t count)
    {
        return fits(at, count) ? bytes_.subspan(at, count) : std::span<const std::uint8_t>{};
    }

private:
    bool fits(std::uint64_t at, std::uint64_t count)
    {
        if (fits_in(bytes_.size(), at, count)) return true;
        overran_ = true;
        return false;
    }
    std::uint32_t number(std::uint64_t at, int width)
    {
        if (!fits(at, width)) return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int byte = big_endian_ ? i : width - 1 - i;
            value = value << 8 | bytes_[at + byte];
        }
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    bool big_endian_;
    bool overran_ = false;
};

}  // namespace korvestan
