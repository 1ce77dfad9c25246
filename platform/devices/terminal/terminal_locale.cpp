#include "devices/terminal/terminal_locale.h"

#include <cstdlib>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <string_view>
#include <strings.h>

namespace korvestan {

namespace {

bool names_utf8(const char* text)
{
    return text && (::strcasecmp(text, "UTF-8") == 0 || ::strcasecmp(text, "utf8") == 0);
}

// The locale's name as the C library chooses it: the first of these that is set.
const char* locale_name()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return nullptr;
}

}  // namespace

bool locale_is_utf8()
{
    if (const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        const bool utf8 = names_utf8(::nl_langinfo_l(CODESET, user));
        ::freelocale(user);
        return utf8;
    }
    // Not installed here (as in many containers): its name tells the codeset,
    // "en_US.UTF-8" or "de_DE.utf8".
    const char* name = locale_name();
    if (!name) return false;
    const std::string_view full(name);
    const std::size_t dot = full.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view codeset = full.substr(dot + 1, full.find('@', dot) - dot - 1);
    return names_utf8(std::string(codeset).c_str());
}

}  // namespace korvestan
