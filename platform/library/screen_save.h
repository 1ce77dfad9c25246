#pragma once

#include <string>
#include <string_view>

#include "core/screen.h"

namespace korvestan {

// What Ctrl+F5 does on every device: saves the screen as korvestan-NNN.png under the
// first free number in the current folder or, where that folder cannot be written (a
// program started from a desktop menu may run in / or a read-only home), in the
// user's pictures folder, made when missing. Gives the text the device shows: where
// the picture went, or why it could not be saved (which also goes to standard error);
// nothing where the device says so itself (the page, once its download is made).
std::string save_screen_for_user(const Screen& screen);

// The user's pictures folder as user-dirs.dirs (its text here) names it: the last
// XDG_PICTURES_DIR line, "$HOME/..." or an absolute path, in shell quotes; else
// `home`/Pictures. Empty when there is no home to put it in.
std::string pictures_folder_from(std::string_view user_dirs, const std::string& home);

}  // namespace korvestan
