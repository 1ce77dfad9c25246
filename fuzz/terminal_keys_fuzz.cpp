// Feeds arbitrary bytes to the terminal key decoder, as one read and as two: it must
// never read outside the bytes, never give half a key or more codes than there is
// room for, and a read cut anywhere must give the same keys as the whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "devices/terminal/terminal_keys.h"

namespace {

void check_whole_keys(const std::vector<std::uint8_t>& codes)
{
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == 0 && ++i == codes.size()) std::abort();  // 0 without its scan code
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t cut = data[0] % size;
    const std::size_t room = 1 + data[0] * 7;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    const korvestan::DecodedKeys whole = korvestan::decode_terminal_keys(bytes, room, true);
    if (whole.consumed > bytes.size() || whole.codes.size() > room) std::abort();
    check_whole_keys(whole.codes);

    // The same bytes in two reads, the first waiting for more.
    const std::size_t first_size = std::min(cut, bytes.size());
    const korvestan::DecodedKeys first = korvestan::decode_terminal_keys(bytes.first(first_size), room, false);
    if (first.consumed > first_size) std::abort();
    std::vector<std::uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(first.consumed), bytes.end());
    const korvestan::DecodedKeys second =
        korvestan::decode_terminal_keys(rest, room - first.codes.size(), true);
    std::vector<std::uint8_t> both = first.codes;
    both.insert(both.end(), second.codes.begin(), second.codes.end());
    if (both != whole.codes || first.consumed + second.consumed != whole.consumed ||
        first.screen_saves + second.screen_saves != whole.screen_saves)
        std::abort();
    return 0;
}
