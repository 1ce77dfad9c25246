#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvestan::testing {

using Bytes = std::vector<std::uint8_t>;

// The reader sees a heap block of exactly the file's size, so that a read past
// the end lands outside it where the address sanitizer sees it.
template <typename Reader>
auto read_exact(const Bytes& bytes, Reader read)
{
    auto block = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return read(std::span<const std::uint8_t>(block.get(), bytes.size()));
}

struct ByteDamage {
    std::string name;
    std::function<void(Bytes&)> damage;
};

// A reader must turn down every file cut short of `good`, and `good` with each damage.
template <typename Reader>
void expect_rejects_damaged_files(const Bytes& good, const std::vector<ByteDamage>& damages, Reader read)
{
    ASSERT_TRUE(read_exact(good, read));
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(read_exact(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)), read))
            << "cut to " << size << " bytes";
    for (const ByteDamage& d : damages) {
        Bytes bytes = good;
        d.damage(bytes);
        EXPECT_FALSE(read_exact(bytes, read)) << d.name;
    }
}

}  // namespace korvestan::testing
