#include "core/escape_code.h"
#include "devices/terminal/terminal_probe.h"

namespace korvestan {

namespace {

std::vector<int> numbers(std::string_view text)
{
    std::vector<int> values;
    int value = 0;
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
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

void read_control_sequence(std::string_view body, char final, TerminalAnswers& a)
{
    if (final == 'c' && !body.empty() && body[0] == '?') {
        a.attributes_seen = true;
        const std::vector<int> values = numbers(body.substr(1));
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] == 4) a.sixel = true;
    } else if (final == 'u' && !body.empty() && body[0] == '?') {
        a.kitty_keyboard = true;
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
    if (ours && body.substr(semicolon + 1) == "OK") a.kitty_graphics = true;
}

}  // namespace

std::string terminal_questions(bool ask_graphics)
{
    std::string q;
    if (ask_graphics) q += "\x1B_Gi=" + std::to_string(kitty_query_id) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1B\\";
    q += "\x1B[16t\x1B[14t\x1B[?u\x1B[c";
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
        if (b[i] != escape_code || i + 1 >= b.size()) {
            a.other_bytes.push_back(b[i++]);
            continue;
        }
        if (b[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7E)) ++j;
            if (j >= b.size()) break;  // not all here yet
            read_control_sequence(text(i + 2, j), static_cast<char>(b[j]), a);
            i = j + 1;
        } else if (b[i + 1] == '_' || b[i + 1] == 'P' || b[i + 1] == ']') {
            std::size_t j = i + 2;
            while (j + 1 < b.size() && !(b[j] == escape_code && b[j + 1] == '\\')) ++j;
            if (j + 1 >= b.size()) break;
            if (b[i + 1] == '_') read_graphics_answer(text(i + 2, j), a);
            i = j + 2;
        } else {
            a.other_bytes.push_back(b[i++]);
        }
    }
    return a;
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
