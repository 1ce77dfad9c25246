#pragma once

#include <string>

#include "core/screen.h"

namespace korvestan {

enum class SnapshotFile { replace, keep_existing };

// Writes the screen as a 640 x 480 indexed PNG in the palette's exact colours.
// With keep_existing, an existing file at `path` is an error and is left alone.
// On failure `error` says why.
bool write_png_snapshot(const Screen& screen, const std::string& path, SnapshotFile mode, std::string& error);

// What a device's "save the screen" key does: writes `screen` as korvestan-NNN.png in
// the current folder under the first free name from `next_number` on (which it moves
// past the name used), never over an existing file. Failures are told on standard error.
void save_screen_under_new_name(const Screen& screen, int& next_number);

}  // namespace korvestan
