/*
 * Separates a drawing's header line from its key codes and prepares the codes for replay. The span
 * that read_drawing_bytes returns points into the caller's bytes, so they must outlive it, while
 * codes_to_replay fills a vector of its own. That one asks ends_in_half_key first whether the last
 * code has to go.
 */
#include "core/drawing_format.h"

#include <algorithm>

#include "core/escape_code.h"

namespace korvestan {

DrawingBytes read_drawing_bytes(std::span<const std::uint8_t> bytes)
{
    DrawingBytes result;
    const std::size_t line_limit = std::min(bytes.size(), drawing_header_limit);
    const auto line_end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(line_limit), '\n');
    if (line_end == bytes.begin() + static_cast<std::ptrdiff_t>(line_limit)) return result;
    const std::string_view line(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<std::size_t>(line_end - bytes.begin()));
    if (!line.starts_with(drawing_magic)) return result;

    std::string_view rest = line.substr(drawing_magic.size());
    long version = 0;
    std::size_t digits = 0;
    // Stopping after six digits keeps the value at 999999 or less, so it fits an int; a seventh
    // digit stays in rest and fails the check for a space.
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9')
        version = version * 10 + (rest[digits++] - '0');
    rest.remove_prefix(digits);
    // A number, then the end of the line or a space before whatever a later version adds.
    if (digits == 0 || version == 0 || (!rest.empty() && rest.front() != ' ')) return result;
    if (version > drawing_format_version) {
        result.check = DrawingCheck::newer_version;
        result.version = static_cast<int>(version);
        return result;
    }
    // Version 1 has nothing after its number.
    if (!rest.empty()) return result;
    result.check = DrawingCheck::ok;
    result.version = static_cast<int>(version);
    result.codes = bytes.subspan(line.size() + 1);
    return result;
}

// The last byte alone can't decide this: 65 0 ends in half a key, but 0 0 is one whole pair.
bool ends_in_half_key(std::span<const std::uint8_t> codes)
{
    // Pairs are read from the start: a 0 opens a two-code key and takes the next code.
    std::size_t i = 0;
    while (i < codes.size()) {
        if (codes[i] == 0) {
            if (i + 1 == codes.size()) return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

std::vector<std::uint8_t> codes_to_replay(std::span<const std::uint8_t> codes)
{
    // A true result means there is at least one code, so size() - 1 can't wrap round.
    if (ends_in_half_key(codes)) codes = codes.first(codes.size() - 1);
    std::vector<std::uint8_t> replay;
    replay.reserve(codes.size());
    for (const std::uint8_t code : codes)
        if (code != escape_code) replay.push_back(code);
    return replay;
}

}  // namespace korvestan
