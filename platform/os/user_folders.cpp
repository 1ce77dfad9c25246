/*
 * Finds the user's folders from the environment first, then from fallbacks, with an empty string
 * meaning none was found.
 */
#include "os/user_folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace korvestan {

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

std::string base_directory(const char* variable, const char* under_home)
{
    const char* value = std::getenv(variable);
    // An empty value fails this test as well and is treated like an unset one.
    if (value && value[0] == '/') return value;
    const std::string home = home_folder();
    return home.empty() ? "" : home + "/" + under_home;
}

}  // namespace korvestan
