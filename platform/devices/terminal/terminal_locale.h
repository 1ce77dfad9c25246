#pragma once

namespace korvestan {

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 for its characters, as
// the terminal is then set up to show them; read without changing the program's own
// locale. A locale not installed here is judged by its name.
bool locale_is_utf8();

}  // namespace korvestan
