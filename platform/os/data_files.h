#pragma once

#include <cstddef>
#include <string>

#include "os/file_bytes.h"

namespace korvestan {

// Reads the data file `name` from `folder` (empty: the current one) and, only when it
// is not there, from the data folder of the installed program. Whatever else the first
// folder gives, a damaged file or one that cannot be read, is the answer: a file put
// there always wins, and it is the one that errors are about.
FileBytes read_data_file(const std::string& folder, const char* name, std::size_t limit);

// The installed data folder, found from the running executable (bin/../share/korvestan)
// so that an installed tree still works after it is moved. Empty where the executable
// cannot be found, as in a browser.
std::string installed_data_folder();

}  // namespace korvestan
