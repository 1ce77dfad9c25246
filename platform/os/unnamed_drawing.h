#pragma once

#include <ctime>
#include <string>

namespace korvestan {

// Where a session started without a drawing file keeps its keys, so that a habitual
// Esc loses nothing: $XDG_DATA_HOME/korvestan/drawings (~/.local/share when unset or
// relative), one file a session, named by the local time it began.
std::string unnamed_drawings_folder();

struct UnnamedDrawing {
    int fd = -1;        // open to add to, locked, the header line written; -1 when none was made
    std::string path;
    std::string error;  // else: why not, short (the system's words)
};

// Makes the folder where missing and a new drawing in it, never over another file:
// 2027-01-04-214512.korvestan, then -2, -3... where that name is taken. The file and
// its name are on the disk before it is given.
UnnamedDrawing make_unnamed_drawing(const std::string& folder, std::time_t began);

// Removes the drawing made above if it still holds only its header line and is still
// the file at its path; anything else is left as it is.
void remove_if_still_empty(int fd, const std::string& path);

}  // namespace korvestan
