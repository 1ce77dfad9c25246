#pragma once

#include <string>
#include <string_view>

namespace korvestan {

// A file's name as a title may show it: its last path component, with characters
// (valid UTF-8) kept as they are, and every control code, DEL and byte that is not
// part of a character written as \xNN, so that a name cannot act on a terminal.
std::string shown_file_name(std::string_view path);

}  // namespace korvestan
