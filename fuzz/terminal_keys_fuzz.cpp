// Feeds arbitrary bytes to the terminal key decoder, as one read and as two: it must
// never read outside the bytes, never give half a key or more codes than there is
// room for, and a read cut anywhere must give the same keys as the whole. Each call
// goes on from where the one before stopped (after a save, or with a long sequence
// still going), as the device calls it.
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

struct Decoded {
    std::vector<std::uint8_t> codes;
    std::size_t consumed = 0;
    std::vector<korvestan::DeviceRequest> requests;
    std::vector<korvestan::PointerReport> pointers;
    korvestan::SequenceRest inside = korvestan::SequenceRest::none;
};

// Calls the decoder until it takes nothing more, `room` codes at most each time.
void decode_all(std::span<const std::uint8_t> bytes, std::size_t room, bool complete, Decoded& d)
{
    for (;;) {
        const std::span<const std::uint8_t> rest = bytes.subspan(d.consumed);
        const korvestan::DecodedKeys got = korvestan::decode_terminal_keys(rest, room, complete, d.inside);
        if (got.consumed > rest.size() || got.codes.size() > room) std::abort();
        check_whole_keys(got.codes);
        d.codes.insert(d.codes.end(), got.codes.begin(), got.codes.end());
        d.consumed += got.consumed;
        if (got.request != korvestan::DeviceRequest::none) d.requests.push_back(got.request);
        if (got.request == korvestan::DeviceRequest::pointer) {
            if (got.pointer.x < 1 || got.pointer.y < 1) std::abort();
            d.pointers.push_back(got.pointer);
        }
        d.inside = got.inside;
        if (got.consumed == 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t cut = data[0] % size;
    const std::size_t room = 1 + data[0] * 7;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    Decoded whole;
    decode_all(bytes, room, true, whole);

    // The same bytes in two reads, the first waiting for more.
    Decoded split;
    decode_all(bytes.first(std::min(cut, bytes.size())), room, false, split);
    decode_all(bytes, room, true, split);
    if (split.codes != whole.codes || split.consumed != whole.consumed || split.requests != whole.requests ||
        split.pointers != whole.pointers)
        std::abort();
    return 0;
}
