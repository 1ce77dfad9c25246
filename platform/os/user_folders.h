#pragma once

#include <string>

namespace korvestan {

// The user's home folder: $HOME, else the password database's; empty when neither has one.
std::string home_folder();

// A folder of the XDG base directories: the variable's value where it is an absolute
// path (a relative one is ignored, as the base directories ask), else `under_home` in
// the home folder; empty when there is no home folder either.
std::string base_directory(const char* variable, const char* under_home);

}  // namespace korvestan
