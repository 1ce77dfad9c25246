#pragma once

#include <string>
#include <string_view>

namespace korvestan {

// A setting's value (a device name, a file name) as text that is safe to print on a
// terminal, which would act on the escape codes a value can hold: every control
// byte, byte past ASCII and backslash written as \xNN.
std::string escaped_text(std::string_view value);

}  // namespace korvestan
