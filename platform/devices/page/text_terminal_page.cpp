// The console in text mode in a browser page: text goes to the page's text screen
// and keys come from the page, as they would from a terminal.
#include <emscripten.h>

#include <string>

#include "core/cp437.h"
#include "core/utf8.h"
#include "devices/page/page_keyboard.h"
#include "os/text_terminal.h"

namespace korvestan {

namespace {

// clang-format off
EM_JS(void, page_write_text, (const char* text), { KorvestanPage.writeText(UTF8ToString(text)); });
// clang-format on

}  // namespace

void write_to_standard_output(std::string_view text)
{
    // The program's bytes are code page 437, as the PC's text screen showed them;
    // line ends and other control bytes keep their meaning.
    std::string shown;
    shown.reserve(text.size());
    for (const char byte : text) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code < 0x80 && code != 0)
            shown += byte;
        else if (code != 0)
            append_utf8(shown, unicode_from_cp437(code));
    }
    page_write_text(shown.c_str());
}

TerminalKey read_key_from_terminal()
{
    // A key without a character gives two bytes, 0 then its scan code, one a call.
    static int pending_scan_code = -1;
    if (pending_scan_code >= 0) {
        const auto code = static_cast<unsigned char>(pending_scan_code);
        pending_scan_code = -1;
        return {TerminalKey::Result::key, code};
    }
    const PageKey key = next_page_key();
    if (key.code.extended) {
        pending_scan_code = key.code.code;
        return {TerminalKey::Result::key, 0};
    }
    return {TerminalKey::Result::key, key.code.code};
}

}  // namespace korvestan
