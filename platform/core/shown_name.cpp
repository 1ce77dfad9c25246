#include "core/shown_name.h"

#include <cstdint>
#include <span>

#include "core/utf8.h"

namespace korvestan {

namespace {

void append_escaped(std::string& text, std::uint8_t byte)
{
    constexpr char hex[] = "0123456789abcdef";
    text += "\\x";
    text += hex[byte >> 4];
    text += hex[byte & 15];
}

// Control codes, and the bidirectional embeddings, overrides and isolates, which would
// turn the rest of a title around: a name "gpj.exe" then reads as another.
bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shown_file_name(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The size test keeps a path of only slashes as "/"; "a/b//" has become "a/b" by now and gives
    // "b".
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos && path.size() > 1)
        path.remove_prefix(slash + 1);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    std::string shown;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Step step = decode_utf8(bytes.subspan(i));
        if (step.kind == Utf8Step::character && !is_control(step.value) && step.value != U'\\') {
            shown.append(path.substr(i, step.length));
            i += step.length;
        } else {
            // Only one byte is consumed, so decoding resumes at the very next one. A backslash
            // becomes \x5c, which keeps a real one distinct from an escape.
            append_escaped(shown, bytes[i]);
            ++i;
        }
    }
    return shown;
}

}  // namespace korvestan
