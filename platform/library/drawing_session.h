#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/device.h"

namespace korvestan {

// The drawing file that the command line opened, while the screen is open: its codes
// are given to the program before any key of the device's, so that the screen is as
// it was left before the first frame, and every key taken after them is added to it.

// Once the device is open: shows the drawing's name on it, readies its codes, and
// says when new keys cannot be kept.
void begin_drawing(DisplayDevice& device);

// The drawing's next code for the program, while some are left to give.
bool replaying_drawing();
std::uint8_t next_replayed_code();

// A key taken from the device: added to the drawing.
void keep_in_drawing(std::uint8_t code);
// Hands the kept keys to the file, before a frame shows them; gives what the user is to
// be told (empty mostly).
std::string write_out_drawing();
// Writes out and closes the file; what the user is to be told.
std::string close_drawing();

// The time-lapse and the thumbnail end with status 0 when their device made the file.
void note_device_finished(bool made);
// The status to end with instead of `status`, the program's own.
int drawing_exit_status(int status);

}  // namespace korvestan
