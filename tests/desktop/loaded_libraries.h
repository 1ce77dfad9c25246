#pragma once

namespace korvestan::testing {

// Keeps every shared library that is loaded now loaded until the process ends.
// SDL unloads the graphics driver when it shuts down, and the few bytes the driver
// keeps for good would then be reported as leaks from an unknown place, which no
// suppression can name.
void keep_loaded_libraries_loaded();

}  // namespace korvestan::testing
