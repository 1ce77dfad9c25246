#include "library/drawing_session.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

#include "core/drawing_format.h"
#include "core/escaped_text.h"
#include "core/shown_name.h"
#include "library/session.h"
#include "os/drawing_request.h"
#include "os/key_journal.h"

namespace korvestan {

namespace {

std::vector<std::uint8_t> replay;
std::size_t replayed = 0;
KeyJournal drawing_keys(KeyJournal::Kind::drawing);
bool device_made_file = false;
bool began = false;

}  // namespace

void begin_drawing(DisplayDevice& device)
{
    DrawingRequest& request = drawing_request();
    if (request.use != DrawingUse::draw) return;
    began = true;
    device.show_drawing_name(shown_file_name(request.path));
    replay = codes_to_replay(request.file.codes);
    // The codes now live in the replay alone.
    std::vector<std::uint8_t>().swap(request.file.codes);
    if (request.file.writable) {
        drawing_keys.keep_in(std::exchange(request.file.fd, -1), request.path);
        return;
    }
    if (request.file.fd < 0) return;
    const std::string said = "korvestan: " + escaped_text(request.path) +
                             " cannot be written: it is shown as it was left, but new keys are not kept\n";
    std::fputs(said.c_str(), stderr);
    device.show_message(shown_file_name(request.path) + " is read-only: new keys are not kept");
}

bool replaying_drawing() { return replayed < replay.size(); }

std::uint8_t next_replayed_code()
{
    const std::uint8_t code = replay[replayed++];
    if (replayed == replay.size()) {
        // Given whole: the memory goes back before the drawing goes on.
        std::vector<std::uint8_t>().swap(replay);
        replayed = 0;
    }
    return code;
}

void keep_in_drawing(std::uint8_t code) { drawing_keys.record(code); }

std::string write_out_drawing()
{
    std::string said = drawing_keys.write_out();
    // A drawing made again beside its old name is shown by its new one.
    if (began && !drawing_keys.path().empty() && drawing_keys.path() != drawing_request().path) {
        drawing_request().path = drawing_keys.path();
        if (GraphicsSession* s = graphics_session()) s->device->show_drawing_name(shown_file_name(drawing_keys.path()));
    }
    return said;
}

std::string close_drawing()
{
    // A drawing made for a program whose screen never opened holds nothing: it goes again.
    DrawingRequest& request = drawing_request();
    if (request.use == DrawingUse::draw && request.file.made && !began && request.file.fd >= 0) {
        ::unlink(request.path.c_str());
        ::close(std::exchange(request.file.fd, -1));
    }
    return drawing_keys.close();
}

void note_device_finished(bool made) { device_made_file = made; }

int drawing_exit_status(int status)
{
    const DrawingUse use = drawing_request().use;
    if (use == DrawingUse::time_lapse || use == DrawingUse::thumbnail) return device_made_file ? 0 : 1;
    return status;
}

}  // namespace korvestan
