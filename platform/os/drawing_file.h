#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace korvestan {

// A drawing file opened for the program: checked, and locked against a second program.
struct DrawingFile {
    int fd = -1;             // open, locked, positioned to add to; a file only read: open to read
    bool writable = false;   // false: shown, but new keys cannot be kept in it
    bool made = false;       // the file did not exist and was made
    dev_t device = 0;        // which file it is, whatever names lead to it
    ino_t inode = 0;
    std::uint64_t codes_start = 0;    // where the codes begin in the file: past the header line
    std::uint64_t length = 0;         // the file's length when it was checked
};

struct DrawingOpen {
    bool ok = false;
    DrawingFile file;
    std::string error;  // else: why not, a line for the user that names the file
};

// For drawing on: a missing file is made with the header line; an existing one must be
// a regular file that holds a drawing of this version or an older one, and is then
// locked (flock, which dies with the program) so that no second program adds to it.
// A file that is refused is left byte for byte as it was.
DrawingOpen open_drawing_to_draw(const std::string& path);

// For reading only (a time-lapse, a thumbnail): checked the same way, never made or
// locked; left open to read its codes from, however long it is.
DrawingOpen read_drawing_file(const std::string& path);

}  // namespace korvestan
