// The console's face: text to the graphics screen's grid or to standard output,
// keys from the device's queue or the terminal, and an exit that restores.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/escape_code.h"
#include "graphics.h"
#include "os/key_journal.h"
#include "os/termination.h"
#include "os/text_terminal.h"
#include "library/session.h"

namespace korvestan {

namespace {

// Keys the devices have delivered and getch has not yet taken. They outlive the
// graphics screen, as a keyboard buffer outlives a change of video mode.
KeyQueue keys;
KeyJournal journal;

[[noreturn]] void end_by_signal()
{
    std::fprintf(stderr, "korvestan: ended by signal %d\n", termination_signal());
    closegraph();
    console::exit(1);
}

void write_text(std::string_view text)
{
    if (GraphicsSession* s = graphics_session())
        s->text_grid.write(s->screen, text);
    else
        write_to_standard_output(text);
}

// What the device needs before the wait: show what changed, then fill the queue.
void wait_for_device_keys(GraphicsSession& s)
{
    // The keys behind what is about to be shown are in the journal before it is shown.
    journal.write_out();
    s.device->present(s.screen, s.screen.take_changed_area());
    switch (s.device->wait_for_keys(keys)) {
    case DisplayDevice::Wait::keys_ready: return;
    case DisplayDevice::Wait::terminated:
        // As Esc would end it: the screen closes and the snapshot asked for is written.
        end_by_signal();
    case DisplayDevice::Wait::device_lost: break;
    }
    // The screen in memory is intact: the snapshot asked for is still written.
    closegraph();
    journal.close();
    std::fputs(display_lost_message, stderr);
    std::exit(1);
}

}  // namespace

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
            wait_for_device_keys(*s);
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
    if (graphics_session()) journal.record(code);
    return code;
}

void console::exit(int status)
{
    journal.close();
    std::fflush(nullptr);
    end_graphics_session();
    std::exit(status);
}
