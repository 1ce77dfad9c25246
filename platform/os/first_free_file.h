#pragma once

#include <functional>
#include <string>

namespace korvestan {

struct FirstFreeFile {
    int fd = -1;             // open to add to, locked, filled, its name on the disk
    std::string path;        // where it is
    std::string error;       // else: why it could not be made, in the system's words
    bool all_taken = false;  // every name was taken (error is then empty)
};

// Makes a new file at the first of names(1), names(2)... names(999) that is free, made
// exclusively so that whatever is at a name, even a link to nothing, stays; locks it
// as an open drawing is, fills it (`fill` writes and flushes the bytes, or gives false
// and an errno) and puts its name on the disk. A file that could not be filled is removed.
FirstFreeFile make_first_free_file(const std::function<std::string(int number)>& names,
                                   const std::function<bool(int fd, int& error)>& fill);

}  // namespace korvestan
