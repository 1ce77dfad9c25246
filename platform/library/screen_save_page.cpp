// In the browser the page saves the picture: its canvas holds exactly the screen just
// shown, and the browser puts the download where its user wants downloads.
#include <emscripten.h>

#include <cstdio>

#include "library/screen_save.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(int, page_save_picture, (), { return KorvestanPage.savePicture(); });
// clang-format on

}  // namespace

std::string save_screen_for_user(const Screen&)
{
    char name[32];
    std::snprintf(name, sizeof name, "korvestan-%03d.png", page_save_picture());
    return std::string("saved ") + name + " to the browser's downloads";
}

}  // namespace korvestan
