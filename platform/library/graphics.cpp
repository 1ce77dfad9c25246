// The graphics library's face: result codes, the session and the drawing state,
// over the pure core and the display device that detection picks.
#include "graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/driver_file.h"
#include "core/error_text.h"
#include "core/escaped_text.h"
#include "core/line.h"
#include "core/text.h"
#include "devices/display_lost.h"
#include "library/device_select.h"
#include "library/drawing_session.h"
#include "library/png_snapshot.h"
#include "os/data_files.h"
#include "library/session.h"

namespace korvestan {

namespace {

constexpr int detect_driver = 0;
constexpr int vga_driver = 9;
constexpr int vga_high_mode = 2;  // 640 x 480, 16 colours
constexpr int max_colour = 15;
constexpr int default_font = 0;
constexpr int triplex_font = 1;
constexpr std::size_t data_file_limit = 64 * 1024;

std::unique_ptr<GraphicsSession> session;
int last_result = graphics_ok;

// Across a restart: the open device, what it shows, and the driver and font already
// read; a restart reads no data file again, which may have gone since.
struct KeptForRestart {
    std::unique_ptr<DisplayDevice> device;
    std::unique_ptr<Screen> shown;
    std::string data_folder;
    std::optional<DriverInfo> driver;
    std::optional<StrokedFont> triplex;
};
KeptForRestart kept;
// The driver read by the open session's initgraph, for a restart to keep.
std::optional<DriverInfo> session_driver;

// The library's message says only that the file is missing; where it was looked for
// is what the user needs to put it right.
void tell_where_driver_was_looked_for(const std::string& folder)
{
    std::vector<std::string> shown;
    for (const std::string& looked_in : data_folders(folder)) {
        std::error_code error;
        const std::filesystem::path path =
            looked_in.empty() ? std::filesystem::current_path(error) : std::filesystem::path(looked_in);
        // A folder's name may hold escape codes; the terminal must show them, not act on them.
        const std::string name =
            error ? std::string("the current folder") : escaped_text(path.lexically_normal().string());
        // Started in the folder that holds it, the program looks there once.
        if (std::find(shown.begin(), shown.end(), name) == shown.end()) shown.push_back(name);
    }
    std::string where;
    for (const std::string& name : shown) where += (where.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "korvestan: %s was looked for in: %s\n", driver_file_name, where.c_str());
}

int load_driver(const std::string& folder, DriverInfo& driver)
{
    FileBytes file = read_data_file(folder, driver_file_name, data_file_limit);
    switch (file.status) {
    case FileRead::not_found: tell_where_driver_was_looked_for(folder); return driver_file_not_found;
    case FileRead::read_error: return graphics_io_error;
    case FileRead::too_large: return driver_file_invalid;
    case FileRead::ok: break;
    }
    std::optional<DriverInfo> info = read_driver_file(file.bytes);
    if (!info) return driver_file_invalid;
    const DriverMode* mode = info->find_mode(vga_high_mode);
    if (!mode || mode->width != Screen::width || mode->height != Screen::height || mode->colours != 16)
        return graphics_invalid_mode;
    driver = std::move(*info);
    return graphics_ok;
}

int load_triplex(const std::string& folder, std::optional<StrokedFont>& font)
{
    try {
        FileBytes file = read_data_file(folder, font_file_name, data_file_limit);
        if (file.status == FileRead::not_found) return font_file_not_found;
        if (file.status != FileRead::ok) return font_file_invalid;
        font = read_stroked_font(file.bytes);
    } catch (const std::bad_alloc&) {
        font.reset();
        return font_memory_short;
    }
    return font ? graphics_ok : font_file_invalid;
}

void write_snapshot_if_asked(const Screen& screen)
{
    const char* path = std::getenv("KORVESTAN_SNAPSHOT");
    if (!path || !*path) return;
    std::string error;
    if (!write_png_snapshot(screen, path, SnapshotFile::replace, error))
        std::fprintf(stderr, "korvestan: cannot write the snapshot %s: %s\n", escaped_text(path).c_str(), error.c_str());
}

std::uint8_t colour_number(int colour) { return static_cast<std::uint8_t>(colour & max_colour); }

}  // namespace

GraphicsSession* graphics_session() { return session.get(); }

void end_graphics_session()
{
    session.reset();
    session_driver.reset();
    kept = {};
}

void keep_device_for_restart()
{
    if (!session) return;
    kept.device = std::move(session->device);
    // Two restarts without a frame between them: the device still shows the first's.
    if (!kept.shown) kept.shown = std::make_unique<Screen>(session->screen);
    kept.data_folder = session->data_folder;
    kept.driver = std::move(session_driver);
    session_driver.reset();
    kept.triplex = std::move(session->triplex);
    session.reset();
    last_result = graphics_ok;
}

IntRect area_to_present(Screen& screen)
{
    if (!kept.shown) return screen.take_changed_area();
    // The device still shows the picture from before the restart, but for the area it
    // had not yet been shown: what differs from that is all it needs.
    IntRect area = kept.shown->changed_area();
    int top = Screen::height, bottom = 0, left = Screen::width, right = 0;
    for (int y = 0; y < Screen::height; ++y) {
        const std::uint8_t* now = screen.row(y);
        const std::uint8_t* before = kept.shown->row(y);
        if (std::equal(now, now + Screen::width, before)) continue;
        top = std::min(top, y);
        bottom = y + 1;
        int x = 0;
        while (now[x] == before[x]) ++x;
        left = std::min(left, x);
        x = Screen::width - 1;
        while (now[x] == before[x]) --x;
        right = std::max(right, x + 1);
    }
    if (bottom > top) area = area.united({left, top, right, bottom});
    if (screen.palette != kept.shown->palette) area = {0, 0, Screen::width, Screen::height};
    kept.shown.reset();
    screen.take_changed_area();
    return area;
}

}  // namespace korvestan

using namespace korvestan;

void initgraph(int* graph_driver, int* graph_mode, const char* path_to_driver)
{
    auto fail = [&](int code) {
        last_result = code;
        if (graph_driver) *graph_driver = code;
    };
    if (session) end_graphics_session();

    int driver = graph_driver ? *graph_driver : detect_driver;
    int mode = vga_high_mode;
    // With detection the caller's mode is not read: callers leave it unset.
    if (driver == detect_driver)
        driver = vga_driver;
    else if (graph_mode)
        mode = *graph_mode;
    if (driver != vga_driver) return fail(graphics_not_detected);
    if (mode != vga_high_mode) return fail(graphics_invalid_mode);

    // A device that loses its display where it cannot return ends the program as a wait would.
    set_display_lost_ending(end_after_display_lost);
    // Whatever was made before memory ran out (a device, the driver's bytes) is undone
    // on the way out, and the caller hears of it as of any other failure.
    try {
        // After a restart the device that is open goes on showing: nothing closes or flashes.
        const bool restarted = kept.device != nullptr;
        std::unique_ptr<DisplayDevice> device = restarted ? std::move(kept.device) : detect_display_device();
        if (!device) return fail(graphics_not_detected);

        const std::string folder = path_to_driver ? path_to_driver : "";
        DriverInfo driver_info;
        if (restarted && kept.data_folder == folder && kept.driver)
            driver_info = std::move(*kept.driver);
        else if (int code = load_driver(folder, driver_info); code != graphics_ok)
            return fail(code);
        kept.driver.reset();

        session = std::make_unique<GraphicsSession>();
        session->device = std::move(device);
        session->data_folder = folder;
        session->screen.palette = driver_info.palette;
        session_driver = std::move(driver_info);
        session->colour = max_colour;
        if (restarted && kept.data_folder == folder) session->triplex = std::move(kept.triplex);
        if (!restarted) begin_drawing(*session->device);
    } catch (const std::bad_alloc&) {
        session.reset();
        return fail(driver_memory_short);
    }
    if (graph_driver) *graph_driver = driver;
    if (graph_mode) *graph_mode = mode;
    last_result = graphics_ok;
}

int graphresult()
{
    const int code = last_result;
    last_result = graphics_ok;
    return code;
}

const char* grapherrormsg(int error_code)
{
    // Asked after a failure, perhaps for want of memory: nothing here allocates.
    static char text[80];
    copy_graphics_error_text(error_code, text, sizeof text);
    return text;
}

int getmaxx() { return session ? Screen::width - 1 : 0; }
int getmaxy() { return session ? Screen::height - 1 : 0; }
int getmaxcolor() { return max_colour; }

void setcolor(int colour)
{
    if (session) session->colour = colour_number(colour);
}

void cleardevice()
{
    if (!session) return;
    session->screen.clear(0);
    session->position = {0, 0};
}

void settextstyle(int font, int /*direction: text is always drawn left to right*/, int char_size)
{
    if (!session) return;
    const int size = char_size < 1 ? 1 : char_size > 10 ? 10 : char_size;
    auto use_default_font = [&](int code) {
        session->font = default_font;
        session->char_size = code == graphics_ok ? size : 1;
        if (code != graphics_ok) last_result = code;
    };
    if (font == default_font) return use_default_font(graphics_ok);
    if (font != triplex_font) return use_default_font(font_number_invalid);
    if (!session->triplex) {
        if (int code = load_triplex(session->data_folder, session->triplex); code != graphics_ok)
            return use_default_font(code);
    }
    session->font = triplex_font;
    session->char_size = size;
}

void outtextxy(int x, int y, const char* text)
{
    if (!session || !text) return;
    GraphicsSession& s = *session;
    const std::uint8_t colour = colour_number(s.colour);
    if (s.font == triplex_font && s.triplex) {
        draw_stroked_text(s.screen, *s.triplex, x, y, text, s.char_size, colour);
        // A stroked font leaves the position past the text and one font height down.
        s.position = {x + stroked_text_width(*s.triplex, text, s.char_size),
                      y + stroked_text_height(*s.triplex, s.char_size)};
    } else {
        draw_bitmap_text(s.screen, x, y, text, s.char_size, colour);
        s.position = {x, y};
    }
}

void lineto(int x, int y)
{
    if (!session) return;
    draw_line(session->screen, session->position, {x, y}, colour_number(session->colour));
    session->position = {x, y};
}

void closegraph()
{
    if (!session) return;
    write_snapshot_if_asked(session->screen);
    note_device_finished(session->device->finish());
    end_graphics_session();
}
