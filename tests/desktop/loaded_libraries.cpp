/*
 * Collects the names of the libraries loaded now, then opens each again with a flag that keeps it
 * loaded.
 */
#include "loaded_libraries.h"

#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace korvestan::testing {

void keep_loaded_libraries_loaded()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* found = static_cast<std::vector<std::string>*>(data);
            // The main program is listed with an empty name and needs no keeping.
            if (info->dlpi_name && *info->dlpi_name) found->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Opened again, never to be closed: RTLD_NODELETE outlives every dlclose.
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace korvestan::testing
