#pragma once

#include <string>

namespace korvestan {

// The descriptor of this process that `path` names, through whatever links lead there
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N with our own PID), or -1
// when it names none. Opening such a path would open the file behind the descriptor
// afresh, at its start and without its O_APPEND; written through the descriptor
// itself, an output goes where the descriptor's own writes go, after what is there.
// The descriptor need not be open.
int descriptor_named_by(const std::string& path);

}  // namespace korvestan
