/*
 * Copies printable ASCII and escapes the rest; a tab becomes \x09, and a backslash \x5c, so an
 * escape can't be confused with literal text.
 */
#include "core/escaped_text.h"

#include <cstdio>

namespace korvestan {

std::string escaped_text(std::string_view value)
{
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        text += escaped;
    }
    return text;
}

}  // namespace korvestan
