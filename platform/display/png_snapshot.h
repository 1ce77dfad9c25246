#pragma once

#include <string>

#include "core/screen.h"

namespace korvestan {

enum class SnapshotFile { replace, keep_existing };

// Writes the screen as a 640 x 480 indexed PNG in the palette's exact colours.
// With keep_existing, an existing file at `path` is an error and is left alone.
// On failure `error` says why.
bool write_png_snapshot(const Screen& screen, const std::string& path, SnapshotFile mode, std::string& error);

}  // namespace korvestan
