// The drawing file as the page reads it: its kept drawing, a file opened, a shared
// link's codes. The page calls these from its script, so that the browser reads a
// drawing exactly as the native program does, with the one reader.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/drawing_format.h"
#include "core/shown_name.h"

using korvestan::DrawingCheck;

// 0 for a drawing, 1 for what is not one, 2 for a drawing of a newer version. `answer`
// gets the version the file says, where its codes begin, and 1 where they end in a key
// cut in half.
extern "C" EMSCRIPTEN_KEEPALIVE int korvestan_page_read_drawing(const std::uint8_t* bytes, std::size_t size,
                                                               std::int32_t* answer)
{
    const std::span<const std::uint8_t> file(bytes, size);
    const korvestan::DrawingBytes drawing = korvestan::read_drawing_bytes(file);
    answer[0] = drawing.version;
    answer[1] = drawing.check == DrawingCheck::ok ? static_cast<std::int32_t>(drawing.codes.data() - file.data()) : 0;
    answer[2] = drawing.check == DrawingCheck::ok && korvestan::ends_in_half_key(drawing.codes) ? 1 : 0;
    switch (drawing.check) {
    case DrawingCheck::ok: return 0;
    case DrawingCheck::not_a_drawing: return 1;
    case DrawingCheck::newer_version: return 2;
    }
    return 1;
}

// Writes into `out` (room for `size` codes) the codes that bring the drawing back as it
// was left, and gives their number.
extern "C" EMSCRIPTEN_KEEPALIVE std::size_t korvestan_page_codes_to_replay(const std::uint8_t* codes, std::size_t size,
                                                                          std::uint8_t* out)
{
    const std::vector<std::uint8_t> replay = korvestan::codes_to_replay(std::span<const std::uint8_t>(codes, size));
    std::copy(replay.begin(), replay.end(), out);
    return replay.size();
}

// The name of a drawing opened (UTF-8) as the page's title shows it, as every device's
// title shows a drawing's name. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* korvestan_page_shown_name(const char* name)
{
    static std::string shown;
    shown = korvestan::shown_file_name(name);
    return shown.c_str();
}
