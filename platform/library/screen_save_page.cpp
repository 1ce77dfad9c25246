// In the browser the page saves the picture: its canvas holds exactly the screen just
// shown, and the browser puts the download where its user wants downloads. The page
// says itself under which name, once the picture is made.
#include <emscripten.h>

#include "library/screen_save.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(void, page_save_picture, (), { KorvestanPage.savePicture(); });
// clang-format on

}  // namespace

std::string save_screen_for_user(const Screen&)
{
    page_save_picture();
    return "";
}

}  // namespace korvestan
