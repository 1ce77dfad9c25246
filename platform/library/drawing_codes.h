#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/code_source.h"

namespace korvestan {

// The codes of the drawing file open as `fd`, from `start` (past its header line) to
// `end`, read a block at a time, as the program is to take them again: without each
// session's ending Esc (27) and without a half key that a crash left at the end.
// Counting them reads the file once first; the codes are then read a second time as
// they are given. `path` names the file in what the user is told.
std::unique_ptr<CodeSource> drawing_codes(int fd, std::uint64_t start, std::uint64_t end, std::string path);

}  // namespace korvestan
