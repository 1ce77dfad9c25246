/*
 * Converts between UTF-8 bytes and single characters, one character a call, keeping no state
 * between calls. Decoding works from the lead byte, which fixes the length, and checks the value
 * once it is whole. A length of 0 comes back only with incomplete, so a caller that steps by it
 * must first get more bytes.
 */
#include "core/utf8.h"

namespace korvestan {

Utf8Step decode_utf8(std::span<const std::uint8_t> b)
{
    const std::uint8_t lead = b[0];
    if (lead < 0x80) return {Utf8Step::character, 1, lead};
    const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0) return {Utf8Step::invalid, 1, 0};
    // The mask keeps the lead byte's value bits: for E2 82 AC, 0x7F >> 3 is 0x0F, so c goes 0x2,
    // 0x82, 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= b.size()) return {Utf8Step::incomplete, 0, 0};
        if ((b[i] & 0xC0) != 0x80) return {Utf8Step::invalid, i, 0};
        c = (c << 6) | (b[i] & 0x3F);
    }
    constexpr char32_t least_for_length[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least_for_length[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {Utf8Step::invalid, length, 0};
    return {Utf8Step::character, length, c};
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace korvestan
