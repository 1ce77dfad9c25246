/*
 * Decides which part of the screen the terminal shows and at what scale, and builds the status
 * line below it. choose_view() measures the output through the painter and, when zoomed, places
 * the view with view_around(); pen_near_edge() tells when that view should move. Text from outside
 * goes through terminal_text() before status_line_bytes() wraps it in escape sequences, as the
 * latter filters nothing.
 */
#include "devices/terminal/terminal_view.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/utf8.h"

namespace korvestan {

TerminalView choose_view(const TerminalPainter& painter, const PictureSpace& terminal, bool zoomed, IntPoint pen)
{
    TerminalView view;
    view.space = terminal;
    OutputSize size = painter.output_size(terminal);
    view.status_line = terminal.rows > 1 && (zoomed || fit_into(size.width, size.height).below_half());
    if (view.status_line) {
        // The choice was made on the full area; the picture now has one row less, so its output
        // size is measured again before the fit.
        view.space.rows = terminal.rows - 1;
        view.space.reaches_last_row = false;
        size = painter.output_size(view.space);
    }
    if (!zoomed) {
        view.fit = fit_into(size.width, size.height);
        return view;
    }
    const int scale = std::max(1, fit_into(size.width, size.height).up);
    // The output size is divided by the scale to count screen pixels: 900 output pixels at scale 2
    // show 450 of them. The upper bound also keeps the ranges in view_around() valid.
    const int width = std::clamp(size.width / scale, 1, Screen::width);
    const int height = std::clamp(size.height / scale, 1, Screen::height);
    view.fit = {scale, 1, view_around(pen, width, height)};
    return view;
}

IntRect view_around(IntPoint centre, int width, int height)
{
    // Needs `width` no larger than the screen's, or the clamp's bounds would cross. On a screen
    // 640 wide, centre 600 and width 400 give 400, clamped to 240, so the view spans 240 to 640.
    const int left = std::clamp(centre.x - width / 2, 0, Screen::width - width);
    const int top = std::clamp(centre.y - height / 2, 0, Screen::height - height);
    return {left, top, left + width, top + height};
}

bool pen_near_edge(const IntRect& view, IntPoint pen)
{
    // An eighth of the view on each side: room to see where the pen is going.
    const int margin_x = view.width() / 8, margin_y = view.height() / 8;
    // Right and bottom are exclusive. For a view from 100 to 500 the margin is 50: x 149 and x 450
    // are near an edge, 150 and 449 are not.
    return (pen.x < view.left + margin_x && view.left > 0) ||
           (pen.x >= view.right - margin_x && view.right < Screen::width) ||
           (pen.y < view.top + margin_y && view.top > 0) ||
           (pen.y >= view.bottom - margin_y && view.bottom < Screen::height);
}

std::string status_text(bool zoomed, const IntRect& view, std::string_view message, bool utf8)
{
    const std::string separator = utf8 ? " \xC2\xB7 " : " - ";
    std::string text = "Ctrl+F11 zoom" + separator + "Esc ends";
    if (zoomed)
        text += separator + "x " + std::to_string(view.left) + "-" + std::to_string(view.right - 1) + " y " +
                std::to_string(view.top) + "-" + std::to_string(view.bottom - 1) + " of 640 x 480";
    if (!message.empty()) {
        text += separator;
        text += message;
    }
    return text;
}

std::string ascii_text(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) out += text[at];
        else if (byte >= 0xC0) out += '?';  // a character's first byte; the rest follow it
    }
    return out;
}

std::string printable_text(std::string_view text)
{
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = decode_utf8(std::span<const std::uint8_t>(bytes + at, text.size() - at));
        // At least one byte is passed over, so the loop ends even where the decoder reports a
        // length of 0.
        const std::size_t length = std::max<std::size_t>(step.length, 1);
        const char32_t c = step.value;
        if (step.kind == Utf8Step::character && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

std::string terminal_text(std::string_view text, bool utf8)
{
    return utf8 ? printable_text(text) : ascii_text(printable_text(text));
}

std::string status_line_bytes(std::string_view text, int row, int columns)
{
    std::string out = cursor_to(row, 0) + "\x1B[0m";
    // Whole UTF-8 characters, one column each, and never the last column, where some
    // terminals wrap.
    int shown = 0;
    for (std::size_t i = 0; i < text.size() && shown < columns - 1;) {
        std::size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        // A character cut short at the end is left out, or the terminal could take the escape
        // sequence after it for its missing bytes.
        if (i + length > text.size()) break;
        out.append(text, i, length);
        i += length;
        ++shown;
    }
    out += "\x1B[K";
    return out;
}

}  // namespace korvestan
