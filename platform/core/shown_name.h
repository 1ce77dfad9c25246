#pragma once

#include <string>
#include <string_view>

namespace korvestan {

// A file's name as a title may show it: its last path component, with characters
// (valid UTF-8) kept as they are, and every byte of a control code, DEL, bidirectional
// control (U+202A-U+202E, U+2066-U+2069) or byte that is not part of a character
// written as \xNN, so that a name can neither act on a terminal nor reorder a title.
std::string shown_file_name(std::string_view path);

}  // namespace korvestan
