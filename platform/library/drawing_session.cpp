#include "library/drawing_session.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/drawing_format.h"
#include "core/escaped_text.h"
#include "core/shown_name.h"
#include "core/escape_code.h"
#include "library/device_select.h"
#include "library/session.h"
#include "os/drawing_request.h"
#include "os/key_journal.h"
#ifndef __EMSCRIPTEN__
#include "os/unnamed_drawing.h"
#endif

namespace korvestan {

namespace {

PictureKeys picture;
KeyJournal drawing_keys(KeyJournal::Kind::drawing);
bool device_made_file = false;
bool began = false;
bool again = false;
// Whether the file holds the picture's keys, so that undo shortens it.
bool file_follows = false;
// The descriptor the picture's earlier codes are read through; this file's own.
int picture_reader = -1;
// Whether the codes taken are kept for undo and restarts: a time-lapse or a thumbnail
// has neither, and keeping a long drawing's codes would make memory grow with it.
bool picture_kept = true;

// A session without a drawing file, in a window or a terminal, keeps its keys in a
// drawing of its own, made at its first key so that a session that draws nothing
// leaves nothing. Where it cannot be made the user is told once and draws on.
struct Unnamed {
    bool wanted = false;
    bool tried = false;
    std::time_t began = 0;
    int reader = -1;
    std::string path;
};
Unnamed unnamed;

// A long replay shows how far it is, from half a second on, where the user looks.
constexpr auto progress_after = std::chrono::milliseconds(500);
constexpr std::uint64_t progress_step = 1 << 18;
std::chrono::steady_clock::time_point replay_began;
std::uint64_t next_progress_check = 0;
int progress_shown = -1;

void start_replay()
{
    picture.start_replay();
    replay_began = std::chrono::steady_clock::now();
    next_progress_check = progress_step;
    progress_shown = -1;
}

void show_progress()
{
    next_progress_check += progress_step;
    GraphicsSession* s = graphics_session();
    if (!s || std::chrono::steady_clock::now() - replay_began < progress_after) return;
    const std::uint64_t total = picture.total();
    const int percent = total == 0 ? 100 : static_cast<int>(picture.replayed() * 100 / total);
    if (percent == progress_shown) return;
    progress_shown = percent;
    s->device->show_message((again ? "drawing again: " : "opening the drawing: ") + std::to_string(percent) + "%");
}

bool same_file(int a, int b)
{
    struct stat first {}, second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A drawing made again in another file after a change underfoot (drawing_rescue.h):
// the picture's codes are read from there from now on, and undo takes keys from it.
void follow_the_drawing()
{
    const int now = drawing_keys.descriptor();
    if (!file_follows || now < 0 || picture_reader < 0 || same_file(now, picture_reader)) return;
    const int reader = ::fcntl(now, F_DUPFD_CLOEXEC, 3);
    struct stat info {};
    if (reader >= 0 && ::fstat(reader, &info) == 0 &&
        picture.follow_file(reader, drawing_header.size(), static_cast<std::uint64_t>(info.st_size))) {
        ::close(std::exchange(picture_reader, reader));
#ifndef __EMSCRIPTEN__
        if (!unnamed.path.empty()) {
            unnamed.path = drawing_keys.path();
            unnamed.reader = reader;
        }
#endif
        return;
    }
    if (reader >= 0) ::close(reader);
    // Where the picture cannot follow, undo would shorten the file to another picture.
    file_follows = false;
    const std::string path = drawing_keys.path();
    std::fputs(drawing_keys.close().c_str(), stderr);
    std::fprintf(stderr, "korvestan: %s no longer holds the picture's keys as they were: new keys are not kept\n",
                 escaped_text(path).c_str());
    if (GraphicsSession* s = graphics_session())
        s->device->show_message(shown_file_name(path) + " no longer holds the picture's keys: new keys are not kept");
}

// The file could not be read to its end: what was read is shown, and nothing is
// added to or taken from the file, whose unread keys would otherwise be lost.
void stop_after_read_failure()
{
    if (!file_follows) return;
    file_follows = false;
    const std::string path = drawing_request().path;
    std::fputs(drawing_keys.close().c_str(), stderr);
    std::fprintf(stderr, "korvestan: %s could not be read to its end: it is shown as far as it was read, "
                         "and new keys are not kept\n", escaped_text(path).c_str());
    if (GraphicsSession* s = graphics_session())
        s->device->show_message(shown_file_name(path) + " could not be read to its end: new keys are not kept");
}

#ifndef __EMSCRIPTEN__
void make_unnamed_drawing()
{
    unnamed.tried = true;
    const std::string folder = unnamed_drawings_folder();
    const UnnamedDrawing made = korvestan::make_unnamed_drawing(folder, unnamed.began);
    if (made.fd < 0) {
        std::fprintf(stderr, "korvestan: this drawing cannot be kept in %s (%s); it goes on, but is not kept\n",
                     escaped_text(folder).c_str(), made.error.c_str());
        if (GraphicsSession* s = graphics_session()) s->device->show_message("this drawing is not kept: " + made.error);
        return;
    }
    unnamed.path = made.path;
    unnamed.reader = picture_reader = ::fcntl(made.fd, F_DUPFD_CLOEXEC, 3);
    picture.begin_with_file(unnamed.reader, drawing_header.size(), drawing_header.size());
    drawing_keys.keep_in(made.fd, made.path);
    file_follows = unnamed.reader >= 0;
}

// A name as the user types it again in a shell: quoted where it must be.
std::string as_typed(const std::string& path)
{
    if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%") ==
        std::string::npos)
        return path;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string close_unnamed_drawing()
{
    if (unnamed.path.empty()) return {};
    std::string said = drawing_keys.close();
    remove_if_still_empty(unnamed.reader, unnamed.path);
    if (::access(unnamed.path.c_str(), F_OK) == 0)
        said += "korvestan: this drawing is kept in " + escaped_text(unnamed.path) + "; to go on with it: korvestan " +
                escaped_text(as_typed(unnamed.path)) + "\n";
    unnamed.path.clear();
    return said;
}
#endif

}  // namespace

void begin_drawing(DisplayDevice& device)
{
    // A screen opened anew (not restarted) shows a picture of no keys yet, whatever
    // an earlier screen of this process was given.
    picture = PictureKeys{};
    start_replay();
    DrawingRequest& request = drawing_request();
    picture_kept = request.use != DrawingUse::time_lapse && request.use != DrawingUse::thumbnail;
#ifndef __EMSCRIPTEN__
    if (request.use == DrawingUse::none && opened_device_keeps_drawings()) {
        unnamed.wanted = true;
        unnamed.began = std::time(nullptr);
    }
#endif
    if (request.use != DrawingUse::draw) return;
    began = true;
    device.show_drawing_name(shown_file_name(request.path));
    // The codes are read from the file as they are given, through a descriptor of its
    // own: the file's writer closes its own when it can no longer write, and that
    // number may then be given to another file.
    if (request.file.fd >= 0) {
        const int reader = ::fcntl(request.file.fd, F_DUPFD_CLOEXEC, 3);
        picture_reader = reader;
        picture.begin_with_file(reader >= 0 ? reader : request.file.fd, request.file.codes_start, request.file.length);
    }
    start_replay();
    // Half a key that a crash left at the end is ours, written last: it goes from the
    // file too, or the next key would be appended after it and be paired with it.
    if (request.file.writable && request.file.fd >= 0 && picture.file_length() < request.file.length &&
        ::ftruncate(request.file.fd, static_cast<off_t>(picture.file_length())) != 0)
        request.file.writable = false;
    if (request.file.writable) {
        drawing_keys.keep_in(request.file.fd, request.path);
        file_follows = true;
        return;
    }
    if (request.file.fd < 0) return;
    const std::string said = "korvestan: " + escaped_text(request.path) +
                             " cannot be written: it is shown as it was left, but new keys are not kept\n";
    std::fputs(said.c_str(), stderr);
    device.show_message(shown_file_name(request.path) + " is read-only: new keys are not kept");
}

void replay_for_restart()
{
    again = true;
    start_replay();
}

bool replaying_drawing()
{
    if (picture.replaying()) return true;
    // The progress goes with the first frame, which shows the drawing, the device's title
    // back at once; then what went wrong, if anything did, stays to be read.
    if (progress_shown >= 0 && progress_shown < 100) {
        progress_shown = 100;
        if (GraphicsSession* s = graphics_session()) s->device->show_message({});
    }
    if (picture.read_failed()) stop_after_read_failure();
    again = false;
    return false;
}

std::uint8_t next_replayed_code()
{
    if (picture.replayed() >= next_progress_check) show_progress();
    return picture.next_replayed();
}

bool replaying_again() { return again; }

void keep_in_drawing(std::uint8_t code)
{
#ifndef __EMSCRIPTEN__
    // An Esc alone is no drawing.
    if (unnamed.wanted && !unnamed.tried && code != escape_code) make_unnamed_drawing();
#endif
    if (picture_kept) picture.add(code);
    if (file_follows) drawing_keys.record(code);
}

std::string write_out_drawing()
{
    std::string said = drawing_keys.write_out();
    follow_the_drawing();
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
    file_follows = false;
#ifndef __EMSCRIPTEN__
    if (!unnamed.path.empty()) return close_unnamed_drawing();
#endif
    return drawing_keys.close();
}

bool picture_has_keys() { return picture.has_key(); }

std::optional<PictureKeys::Key> take_back_key(std::string& said)
{
    said = drawing_keys.write_out();
    follow_the_drawing();
    std::optional<PictureKeys::Key> key = picture.take_back();
    if (key && file_follows) said += drawing_keys.shorten_to(picture.file_length());
    return key;
}

void note_device_finished(bool made) { device_made_file = made; }

int drawing_exit_status(int status)
{
    const DrawingUse use = drawing_request().use;
    // device_made_file starts false, so a run whose device never opened ends with 1 even when
    // status is 0.
    if (use == DrawingUse::time_lapse || use == DrawingUse::thumbnail) return device_made_file ? 0 : 1;
    return status;
}

}  // namespace korvestan
