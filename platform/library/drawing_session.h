#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "library/picture_keys.h"

namespace korvestan {

// The picture's keys while the screen is open, and the drawing file that the command
// line opened: its codes are given to the program before any key of the device's, so
// that the screen is as it was left before the first frame, and every key taken after
// them is added to it. A restart gives them all again, with the keys taken since.

// Once the device is open: shows the drawing's name on it, readies its codes, and
// says when new keys cannot be kept.
void begin_drawing(DisplayDevice& device);
// After a restart: every code that remains is given again.
void replay_for_restart();

// The next code for the program, while some are left to give before the first frame.
bool replaying_drawing();
std::uint8_t next_replayed_code();
// True while the codes given are given again after a restart, not for the first time.
bool replaying_again();

// A key taken from the device: added to the picture and the drawing.
void keep_in_drawing(std::uint8_t code);
// Hands the kept keys to the file, before a frame shows them; gives what the user is to
// be told (empty mostly).
std::string write_out_drawing();
// Writes out and closes the file; what the user is to be told.
std::string close_drawing();

// Takes back the picture's last key, from the drawing file too, which is shortened to
// the keys that remain; nothing at the start. `said`: what the user is to be told.
std::optional<PictureKeys::Key> take_back_key(std::string& said);
// True while the picture has a key that undo can take back.
bool picture_has_keys();

// The time-lapse and the thumbnail end with status 0 when their device made the file.
void note_device_finished(bool made);
// The status to end with instead of `status`, the program's own.
int drawing_exit_status(int status);

}  // namespace korvestan
