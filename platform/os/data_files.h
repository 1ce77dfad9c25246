#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "os/file_bytes.h"

namespace korvestan {

// Reads the data file `name` from the first of data_folders(folder) that holds it.
// Whatever a folder gives other than "not found", a damaged file or one that cannot be
// read, is the answer: a file put in an earlier folder always wins, and it is the one
// that errors are about.
FileBytes read_data_file(const std::string& folder, const char* name, std::size_t limit);

// Where data files are looked for, in order: `first` (empty: the current folder),
// so that a user's own files win; the folder that holds the program, as a build tree
// has them; the installed data folder (bin/../share/korvestan), so that an installed
// tree still works after it is moved. The last two are left out where the running
// program cannot be found, as in a browser.
std::vector<std::string> data_folders(const std::string& first);

}  // namespace korvestan
