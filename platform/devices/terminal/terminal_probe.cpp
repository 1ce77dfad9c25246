#include "core/escape_code.h"
#include "devices/terminal/terminal_probe.h"

namespace korvestan {

namespace {

// Splits at semicolons and skips other characters: "6;16;8" gives 6, 16, 8. An empty field counts
// as 0, so even an empty text gives one value.
std::vector<int> numbers(std::string_view text)
{
    std::vector<int> values;
    int value = 0;
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Digits that would lead past six are dropped, so the int cannot overflow: "1234567"
            // gives 123456.
            if (value < 100000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            values.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    values.push_back(any ? value : 0);
    return values;
}

// Which control sequences a terminal sends as answers: private replies and sizes. No
// key has a private marker or ends in 't'.
bool is_answer(std::string_view body, char final)
{
    // The marker tells an answer from a key with the same final byte: CSI ? 1 u is an answer, CSI
    // 97 u a key.
    const bool private_reply = !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=');
    return private_reply || final == 't';
}

void read_control_sequence(std::string_view body, char final, TerminalAnswers& a)
{
    if (final == 'c' && !body.empty() && body[0] == '?') {
        a.attributes_seen = true;
        const std::vector<int> values = numbers(body.substr(1));
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] == 4) a.sixel = true;
    } else if (final == 'u' && !body.empty() && body[0] == '?') {
        a.kitty_keyboard = true;
    } else if (final == 'S' && !body.empty() && body[0] == '?') {
        // ? 2 ; 0 ; width ; height: the sixel geometry's largest, read with success.
        const std::vector<int> v = numbers(body.substr(1));
        if (v.size() == 4 && v[0] == 2 && v[1] == 0) {
            a.sixel_width = v[2];
            a.sixel_height = v[3];
        }
    } else if (final == 'y' && !body.empty() && body[0] == '?') {
        // ? 1016 ; state $: the mode is known (set 1 or reset 2), or not (0, or 3 and 4
        // for a mode fixed either way).
        const std::vector<int> v = numbers(body.substr(1));
        if (v.size() == 2 && v[0] == 1016 && (v[1] == 1 || v[1] == 2)) a.pixel_mouse = true;
    } else if (final == 't') {
        const std::vector<int> v = numbers(body);
        if (v.size() == 3 && v[0] == 6) {
            a.cell_height = v[1];
            a.cell_width = v[2];
        } else if (v.size() == 3 && v[0] == 4) {
            a.area_height = v[1];
            a.area_width = v[2];
        }
    }
}

void read_graphics_answer(std::string_view body, TerminalAnswers& a)
{
    // G i=31;OK (possibly with more keys before the semicolon)
    if (body.empty() || body[0] != 'G') return;
    const std::size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos) return;
    const std::string_view keys = body.substr(1, semicolon - 1);
    const std::string id = "i=" + std::to_string(kitty_query_id);
    const bool ours = keys == id || keys.starts_with(id + ",") || keys.find("," + id) != std::string_view::npos;
    // Only a bare OK counts; an error text after the semicolon leaves the flag as it was.
    if (ours && body.substr(semicolon + 1) == "OK") a.kitty_graphics = true;
}

// DCS > | name and version ST: kept as printable text of a sane length.
void read_name_and_version(std::string_view body, TerminalAnswers& a)
{
    if (!body.starts_with(">|")) return;
    constexpr std::size_t longest = 64;
    a.name_and_version.clear();
    // The bound counts bytes before the filter, so control bytes left out here use it up too.
    for (char c : body.substr(2, longest))
        if (c >= 0x20 && c < 0x7F) a.name_and_version += c;
}

}  // namespace

std::string terminal_questions(bool ask_graphics, bool ask_pixel_mouse)
{
    std::string q;
    if (ask_graphics) q += "\x1B_Gi=" + std::to_string(kitty_query_id) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1B\\";
    q += "\x1B[16t\x1B[14t\x1B[?u\x1B[>0q";
    if (ask_pixel_mouse) q += pixel_mouse_question;
    q += "\x1B[c";
    return q;
}

TerminalAnswers read_terminal_answers(std::span<const std::uint8_t> b)
{
    TerminalAnswers a;
    std::size_t i = 0;
    const auto text = [&](std::size_t from, std::size_t to) {
        return std::string_view(reinterpret_cast<const char*>(b.data()) + from, to - from);
    };
    while (i < b.size()) {
        // An ESC at the very end may be the Esc key or the start of a sequence, so it is kept for
        // the key decoder to settle.
        if (b[i] != escape_code || i + 1 >= b.size()) {
            a.other_bytes.push_back(b[i++]);
            continue;
        }
        if (b[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7E)) ++j;
            // i still points at the ESC here, so the copy after the loop takes the sequence from
            // its start.
            if (j >= b.size()) break;  // not all here yet: the tail goes on below
            const std::string_view body = text(i + 2, j);
            const char final = static_cast<char>(b[j]);
            // Keys typed meanwhile (an arrow is CSI A) are kept, in their place.
            if (!is_answer(body, final)) {
                a.other_bytes.insert(a.other_bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                                     b.begin() + static_cast<std::ptrdiff_t>(j + 1));
                i = j + 1;
                continue;
            }
            read_control_sequence(body, final, a);
            i = j + 1;
        } else if (b[i + 1] == '_' || b[i + 1] == 'P' || b[i + 1] == ']') {
            // These strings end only at ESC \, and an end of which just the ESC has come counts as
            // unfinished. A whole one starting with ESC ] has no reader and is dropped.
            std::size_t j = i + 2;
            while (j + 1 < b.size() && !(b[j] == escape_code && b[j + 1] == '\\')) ++j;
            if (j + 1 >= b.size()) break;  // likewise
            if (b[i + 1] == '_') read_graphics_answer(text(i + 2, j), a);
            if (b[i + 1] == 'P') read_name_and_version(text(i + 2, j), a);
            i = j + 2;
        } else {
            // Only the ESC is taken, and the next byte is looked at afresh: in ESC ESC [ A the
            // second ESC still begins an arrow key.
            a.other_bytes.push_back(b[i++]);
        }
    }
    // An answer cut short by the time bound: its beginning goes with the other bytes,
    // so that the key decoder, which drops answers, sees it whole when the rest comes.
    a.other_bytes.insert(a.other_bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
    return a;
}

void add_late_answers(TerminalAnswers& said, const TerminalAnswers& late)
{
    said.kitty_graphics = said.kitty_graphics || late.kitty_graphics;
    said.kitty_keyboard = said.kitty_keyboard || late.kitty_keyboard;
    said.sixel = said.sixel || late.sixel;
    said.pixel_mouse = said.pixel_mouse || late.pixel_mouse;
    said.attributes_seen = said.attributes_seen || late.attributes_seen;
    if (said.cell_width == 0 || said.cell_height == 0) {
        said.cell_width = late.cell_width;
        said.cell_height = late.cell_height;
    }
    if (said.area_width == 0 || said.area_height == 0) {
        said.area_width = late.area_width;
        said.area_height = late.area_height;
    }
    if (said.name_and_version.empty()) said.name_and_version = late.name_and_version;
    if (said.sixel_width == 0 || said.sixel_height == 0) {
        said.sixel_width = late.sixel_width;
        said.sixel_height = late.sixel_height;
    }
}

std::string tmux_passthrough(std::string_view sequence)
{
    std::string out = "\x1BPtmux;";
    for (char c : sequence) {
        if (c == '\x1B') out += '\x1B';
        out += c;
    }
    out += "\x1B\\";
    return out;
}

}  // namespace korvestan
