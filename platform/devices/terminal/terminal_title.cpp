/*
 * Builds the escape sequences that set, push and pop the terminal's title. The drawing's title and
 * the message's deadline decide which of them a call returns. Nothing here looks at the clock, so
 * a message stays until take_message_away() is called.
 */
#include "devices/terminal/terminal_title.h"

#include "devices/terminal/terminal_view.h"

namespace korvestan {

namespace {

constexpr const char* push_title = "\x1B[22;2t";
constexpr const char* pop_title = "\x1B[23;2t";

}  // namespace

std::string TerminalTitle::name_drawing(std::string_view name)
{
    if (names_drawing()) return {};
    drawing_title_ = terminal_text(name, utf8_) + separator() + "KORVESTAN";
    return on_entering();
}

std::string TerminalTitle::on_entering() const
{
    return bytes(drawing_title_.empty() ? std::string() : push_title + title_bytes(drawing_title_));
}

std::string TerminalTitle::on_leaving() const { return bytes(drawing_title_.empty() ? std::string() : pop_title); }

std::string TerminalTitle::show_message(const std::string& message, Clock::time_point until)
{
    // A message that follows another, or covers a drawing's title, pushes nothing: the old title
    // is on the stack already, and one pop brings it back.
    const char* keep_title = message_until_ || !drawing_title_.empty() ? "" : push_title;
    message_until_ = until;
    return bytes(keep_title + title_bytes("KORVESTAN" + separator() + message));
}

std::string TerminalTitle::take_message_away()
{
    if (!message_until_) return {};
    message_until_.reset();
    return bytes(drawing_title_.empty() ? pop_title : title_bytes(drawing_title_));
}

std::string TerminalTitle::give_back_message_title()
{
    const bool pushed = message_until_ && drawing_title_.empty();
    message_until_.reset();
    return bytes(pushed ? pop_title : std::string());
}

}  // namespace korvestan
