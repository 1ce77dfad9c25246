// Feeds arbitrary bytes to the data file readers: they must never read outside the
// buffer, and whatever they accept must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/driver_file.h"
#include "core/stroked_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto driver = korvestan::read_driver_file(bytes)) {
        if (korvestan::write_driver_file(*driver) != std::vector<std::uint8_t>(data, data + size)) std::abort();
    }
    if (auto font = korvestan::read_stroked_font(bytes)) {
        for (int c = 0; c < 256; ++c) font->glyph(static_cast<unsigned char>(c));
        if (korvestan::write_stroked_font(*font) != std::vector<std::uint8_t>(data, data + size)) std::abort();
    }
    return 0;
}
