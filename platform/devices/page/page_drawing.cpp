// The drawing file as the page reads it: its kept drawing, a file opened, a shared
// link's codes; and the pace of its time-lapse. The page calls these from its script,
// so that the browser reads a drawing exactly as the native program does, with the
// one reader.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/drawing_format.h"
#include "devices/page/time_lapse_pace.h"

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

// The time-lapse's pace for `codes` codes, into `answer`: codes a frame, frames,
// centiseconds a frame, centiseconds the end is held.
extern "C" EMSCRIPTEN_KEEPALIVE void korvestan_page_plan_time_lapse(std::size_t codes, std::int32_t* answer)
{
    const korvestan::TimeLapsePace pace = korvestan::plan_time_lapse(codes);
    answer[0] = static_cast<std::int32_t>(pace.codes_per_frame);
    answer[1] = static_cast<std::int32_t>(pace.frames);
    answer[2] = pace.frame_delay;
    answer[3] = pace.final_hold;
}
