// The console's face: text to the graphics screen's grid or to standard output,
// keys from the device's queue or the terminal, and an exit that restores.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/escape_code.h"
#include "graphics.h"
#include "os/key_journal.h"
#include "os/termination.h"
#include "os/text_terminal.h"
#include "library/drawing_session.h"
#include "library/program_restart.h"
#include "library/screen_save.h"
#include "library/session.h"

namespace korvestan {

namespace {

// Keys the devices have delivered and getch has not yet taken. They outlive the
// graphics screen, as a keyboard buffer outlives a change of video mode.
KeyQueue keys;
KeyJournal journal;
// Ctrl+F5 came after the keys still queued: the screen is saved once they are drawn.
bool save_waiting = false;

// Undo and redo, asked for after the keys still queued: done once they are drawn.
enum class Asked { nothing, undo, redo };
Asked asked = Asked::nothing;
// The keys taken back, the last on top, until a new key is drawn.
std::vector<PictureKeys::Key> redo_stack;
// Codes in the queue that redo gave back: they leave the redo stack as it is.
std::size_t codes_given_back = 0;
// A long drawing given again looks for a termination signal this often, in codes, as
// a wait for keys does: it ends as a signal ends a wait, not once the drawing is done.
constexpr unsigned replay_signal_check = 4096;
unsigned replayed_since_check = 0;

[[noreturn]] void end_by_signal()
{
    std::fprintf(stderr, "korvestan: ended by signal %d\n", termination_signal());
    closegraph();
    console::exit(1);
}

// A line for the user about their files: on standard error, and where they look.
void tell(const std::string& said)
{
    if (said.empty()) return;
    std::fputs(said.c_str(), stderr);
    GraphicsSession* s = graphics_session();
    if (!s) return;
    std::string_view shown = said;
    if (shown.starts_with("korvestan: ")) shown.remove_prefix(11);
    while (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
    s->device->show_message(shown);
}

void write_text(std::string_view text)
{
    if (GraphicsSession* s = graphics_session())
        s->text_grid.write(s->screen, text);
    else
        write_to_standard_output(text);
}

// Queues the pen's next step toward the pointer, if it has one to take.
bool steer_pen(GraphicsSession& s)
{
    const std::optional<std::uint8_t> code = s.pen.next_code(s.position);
    if (code) keys.push(*code);
    return code.has_value();
}

// Undo: the last key the program took goes onto the redo stack, out of the drawing
// and the journal, and the program runs again without it (program_restart.h).
void take_back_a_key()
{
    if (!restarts_allowed()) return;
    tell(journal.write_out());
    std::optional<PictureKeys::Key> key;
    {
        // Gone before the restart, which in the browser runs no destructor.
        std::string said;
        key = take_back_key(said);
        tell(said);
    }
    // At the start screen there is nothing to take back.
    if (!key) return;
    tell(journal.take_back(key->count));
    redo_stack.push_back(*key);
    restart_program();
}

// Redo: the last key taken back is given to the program as a key again.
bool give_back_a_key()
{
    if (redo_stack.empty()) return false;
    const PictureKeys::Key key = redo_stack.back();
    redo_stack.pop_back();
    for (std::uint8_t i = 0; i < key.count; ++i) keys.push(key.codes[i]);
    codes_given_back += key.count;
    return true;
}

// What the device needs before the wait: show what changed, save the screen when the
// user asked for it, then fill the queue.
void wait_for_device_keys(GraphicsSession& s)
{
    for (;;) {
        switch (std::exchange(asked, Asked::nothing)) {
        case Asked::undo: take_back_a_key(); break;
        case Asked::redo:
            if (give_back_a_key()) return;
            break;
        case Asked::nothing: break;
        }
        // The keys behind what is about to be shown are in the journal before it is shown.
        tell(journal.write_out());
        tell(write_out_drawing());
        s.device->present(s.screen, area_to_present(s.screen));
        if (save_waiting) {
            save_waiting = false;
            const std::string said = save_screen_for_user(s.screen);
            if (!said.empty()) s.device->show_message(said);
        }
        // What Undo and Redo can do now, for a device that shows it (the page's buttons).
        s.device->show_undo_state(restarts_allowed() && picture_has_keys(), !redo_stack.empty());
        const DisplayDevice::Wait outcome = s.device->wait_for_keys(keys);
        switch (outcome) {
        case DisplayDevice::Wait::keys_ready: return;
        case DisplayDevice::Wait::save_asked:
            save_waiting = true;
            if (keys.empty()) continue;
            return;
        case DisplayDevice::Wait::terminated:
            // As Esc would end it: the screen closes and the snapshot asked for is written.
            end_by_signal();
        case DisplayDevice::Wait::device_lost: end_after_display_lost();
        case DisplayDevice::Wait::undo_asked:
        case DisplayDevice::Wait::redo_asked:
            asked = outcome == DisplayDevice::Wait::undo_asked ? Asked::undo : Asked::redo;
            if (keys.empty()) continue;
            return;
        case DisplayDevice::Wait::pointer_moved:
            // The steps come after the keys queued; with the pen there already, nothing
            // is queued and nothing changed is shown.
            s.pen.aim(s.device->pointer_pixel());
            if (keys.empty() && !steer_pen(s)) continue;
            return;
        }
    }
}

}  // namespace

void end_after_display_lost()
{
    // The screen in memory is intact: the snapshot asked for is still written.
    closegraph();
    // What ended it first, then where the drawing is kept.
    const std::string journal_said = journal.close();
    const std::string drawing_said = close_drawing();
    std::fputs(display_lost_message, stderr);
    std::fputs(journal_said.c_str(), stderr);
    std::fputs(drawing_said.c_str(), stderr);
    std::exit(1);
}

}  // namespace korvestan

using namespace korvestan;

int console::printf(const char* format, ...)
{
    // The common case, a plain text, needs no formatting at all.
    if (!std::strchr(format, '%')) {
        const std::size_t length = std::strlen(format);
        write_text({format, length});
        return static_cast<int>(length);
    }
    char small[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) return length;
    if (static_cast<std::size_t>(length) < sizeof small) {
        write_text({small, static_cast<std::size_t>(length)});
        return length;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    va_start(arguments, format);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    va_end(arguments);
    write_text({large.data(), static_cast<std::size_t>(length)});
    return length;
}

void console::gotoxy(int column, int row)
{
    if (GraphicsSession* s = graphics_session()) s->text_grid.move_to(column, row);
    // In text mode the terminal keeps its own cursor; the program never places it there.
}

int console::getch()
{
    if (keys.empty()) {
        if (GraphicsSession* s = graphics_session()) {
            // A drawing opened is given whole before the first frame, which then shows it.
            if (replaying_drawing()) {
                if (++replayed_since_check == replay_signal_check) {
                    replayed_since_check = 0;
                    if (termination_signal() != 0) end_by_signal();
                }
                const std::uint8_t code = next_replayed_code();
                // Given again after a restart, a code is in the journal already.
                if (!replaying_again()) journal.record(code);
                s->pen.note_key_taken();
                return code;
            }
            // A stroke's steps are all taken before the next frame and the next wait.
            if (!steer_pen(*s)) wait_for_device_keys(*s);
        } else {
            const TerminalKey key = read_key_from_terminal();
            switch (key.result) {
            case TerminalKey::Result::key: return key.code;
            case TerminalKey::Result::end_of_input: return escape_code;
            case TerminalKey::Result::terminated: end_by_signal();
            }
        }
    }
    const std::uint8_t code = keys.pop();
    if (GraphicsSession* s = graphics_session()) {
        // A new key drawn: what was taken back can no longer be given back.
        if (codes_given_back > 0)
            --codes_given_back;
        else
            redo_stack.clear();
        journal.record(code);
        keep_in_drawing(code);
        s->pen.note_key_taken();
    }
    return code;
}

void console::exit(int status)
{
    std::fputs(journal.close().c_str(), stderr);
    std::fputs(close_drawing().c_str(), stderr);
    std::fflush(nullptr);
    end_graphics_session();
    std::exit(drawing_exit_status(status));
}
