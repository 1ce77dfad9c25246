// The keys are told in four places, each in its own markup: the README's table, the
// manual page's KEYS, --help and the page's help. Each is read back into rows of a key
// and what it does, and all must give the same rows in the same order, so that a key
// added or reworded in one place and not the others fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using namespace korvestan::testing;

struct KeyRow {
    std::string key;
    std::string words;
    bool operator==(const KeyRow&) const = default;
};

// For gtest's messages: one row a line.
void PrintTo(const KeyRow& row, std::ostream* out) { *out << "\n  " << row.key << " | " << row.words; }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One space between words.
std::string cell(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return trimmed(out);
}

// What a key does as a table cell reads: the first letter small and no full stop at
// the end, so that the manual page may write sentences.
std::string words_cell(const std::string& text)
{
    std::string out = cell(text);
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

std::string source_file(const char* name) { return read_whole_file(std::string(KORVESTAN_SOURCE_DIR) + "/" + name); }

// | key | what it does |, under "## The keys", up to the first line that is not a row.
std::vector<KeyRow> readme_rows(const std::string& readme)
{
    std::vector<KeyRow> rows;
    bool in_section = false;
    for (const std::string& line : lines_of(readme)) {
        if (line.rfind("## ", 0) == 0) {
            if (in_section) break;
            in_section = line == "## The keys";
            continue;
        }
        if (!in_section) continue;
        if (line.rfind('|', 0) != 0) {
            if (!rows.empty()) break;
            continue;
        }
        if (line.rfind("|---", 0) == 0 || line.rfind("| key |", 0) == 0) continue;
        const std::size_t middle = line.find(" | ");
        if (middle == std::string::npos) continue;
        std::string key = line.substr(1, middle - 1), words = line.substr(middle + 3);
        if (!words.empty() && words.back() == '|') words.pop_back();
        std::erase(key, '`');
        std::erase(words, '`');
        rows.push_back({cell(key), words_cell(words)});
    }
    return rows;
}

// A roff line's text: a font macro's arguments (quoted or not), joined without spaces
// for the alternating ones (.BR, .IR, ...) and with spaces for .B and .I; escapes as
// the characters they print.
std::string roff_text(const std::string& line)
{
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        const bool alternating = macro.size() == 2;
        std::vector<std::string> arguments;
        std::string current;
        bool quoted = false, any = false;
        for (std::size_t i = space == std::string::npos ? line.size() : space + 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) arguments.push_back(current);
                current.clear();
                any = false;
            } else {
                current += c;
                any = true;
            }
        }
        if (any) arguments.push_back(current);
        text.clear();
        for (const std::string& argument : arguments) {
            if (!alternating && !text.empty()) text += ' ';
            text += argument;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == '-') out += '-';
        else if (next == 'e') out += '\\';
        else if (next == '(' && i + 2 < text.size()) {
            const std::string name = text.substr(i + 1, 2);
            out += name == "mu" ? "\u00d7" : name == "aq" ? "'" : "?";
            i += 2;
        } else if (next == 'f' && i + 1 < text.size()) {
            ++i;  // a font change prints nothing
        }
        // \& and \% print nothing
    }
    return out;
}

// .TP, the key's line, then what it does up to the next .TP; the list ends at the
// first other request.
std::vector<KeyRow> manual_rows(const std::string& page)
{
    std::vector<KeyRow> rows;
    bool in_section = false, want_key = false;
    for (const std::string& line : lines_of(page)) {
        if (line.rfind(".SH", 0) == 0) {
            if (in_section) break;
            in_section = line == ".SH KEYS";
            continue;
        }
        if (!in_section) continue;
        if (line == ".TP") {
            want_key = true;
            continue;
        }
        if (line.rfind(".PP", 0) == 0 || line.rfind(".RS", 0) == 0 || line.rfind(".IP", 0) == 0) {
            if (!rows.empty()) break;
            continue;
        }
        if (want_key) {
            rows.push_back({cell(roff_text(line)), ""});
            want_key = false;
        } else if (!rows.empty()) {
            rows.back().words += " " + roff_text(line);
        }
    }
    for (KeyRow& row : rows) row.words = words_cell(row.words);
    return rows;
}

// Under "Keys:" up to a blank line: a row starts two columns in, its key runs to the
// first two spaces, and what it does follows, going on in the lines indented further.
std::vector<KeyRow> help_rows(const std::string& help)
{
    std::vector<KeyRow> rows;
    bool in_keys = false;
    for (const std::string& line : lines_of(help)) {
        if (line == "Keys:") {
            in_keys = true;
            continue;
        }
        if (!in_keys) continue;
        if (trimmed(line).empty()) break;
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            const std::size_t gap = line.find("  ", 2);
            rows.push_back({cell(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2)),
                            gap == std::string::npos ? "" : line.substr(gap)});
        } else if (!rows.empty()) {
            rows.back().words += " " + line;
        }
    }
    for (KeyRow& row : rows) row.words = words_cell(row.words);
    return rows;
}

// Text with its tags taken out and the page's few entities put back.
std::string html_text(const std::string& html)
{
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            i = end;
        } else if (html[i] == '&') {
            const std::size_t end = html.find(';', i);
            const std::string name = end == std::string::npos ? "" : html.substr(i + 1, end - i - 1);
            if (name == "amp") out += '&';
            else if (name == "lt") out += '<';
            else if (name == "gt") out += '>';
            else out += "&" + name + ";";
            i = end == std::string::npos ? html.size() : end;
        } else {
            out += html[i];
        }
    }
    return out;
}

// The rows of the first table after the "The keys" heading.
std::vector<KeyRow> page_rows(const std::string& html)
{
    std::vector<KeyRow> rows;
    const std::size_t heading = html.find(">The keys</h2>");
    if (heading == std::string::npos) return rows;
    const std::size_t end = html.find("</table>", heading);
    std::size_t at = html.find("<tr>", heading);
    while (at != std::string::npos && at < end) {
        const std::size_t row_end = html.find("</tr>", at);
        const std::string row = html.substr(at, row_end - at);
        std::vector<std::string> cells;
        for (std::size_t td = row.find("<td>"); td != std::string::npos; td = row.find("<td>", td + 1))
            cells.push_back(html_text(row.substr(td + 4, row.find("</td>", td) - td - 4)));
        if (cells.size() == 2) rows.push_back({cell(cells[0]), words_cell(cells[1])});
        at = html.find("<tr>", row_end);
    }
    return rows;
}

// The rows the page leaves out: the browser's own F11 is its full screen, and a
// terminal's second zoom key is the terminal's alone.
bool page_lacks(const KeyRow& row) { return row.key == "Alt+Enter" || row.key == "Ctrl+F11"; }

TEST(KeysText, TheReadmeTheManualPageHelpAndThePageTellTheSameKeysInTheSameWords)
{
    const std::vector<KeyRow> readme = readme_rows(source_file("README.md"));
    ASSERT_GE(readme.size(), 7u) << "the README's table of the keys was not found";
    EXPECT_EQ(readme.front().key, "arrow keys, or capital H, P, K, M");

    EXPECT_EQ(manual_rows(source_file("packaging/korvestan.6")), readme) << "the manual page's KEYS";

    ProgramSetup setup;
    setup.arguments = {"--help"};
    const ProgramRun help = run_program("", setup);
    ASSERT_EQ(help.exit_status, 0);
    EXPECT_EQ(help_rows(help.standard_output), readme) << "--help's Keys";

    std::vector<KeyRow> for_page;
    for (const KeyRow& row : readme)
        if (!page_lacks(row)) for_page.push_back(row);
    EXPECT_EQ(page_rows(source_file("web/index.html")), for_page) << "the page's help (web/index.html)";
}

// A terminal without kitty's keyboard protocol sends Ctrl+Shift+Z as the byte of Ctrl+Z,
// which undoes there: the redo that works everywhere is told alone, and Ctrl+Shift+Z
// with where it works and what it does elsewhere (the other three are held to these rows).
TEST(KeysText, RedoIsCtrlYAndCtrlShiftZIsToldWhereItWorks)
{
    const std::vector<KeyRow> rows = readme_rows(source_file("README.md"));
    const auto row_of = [&](const std::string& key) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const KeyRow& r) { return r.key == key; });
        return found == rows.end() ? KeyRow{} : *found;
    };
    EXPECT_EQ(row_of("Ctrl+Y").words, "redo the key undone");
    EXPECT_EQ(row_of("Ctrl+Shift+Z").words,
              "as Ctrl+Y in the window, the page and kitty; other terminals send it as Ctrl+Z, which undoes");
    for (const KeyRow& row : rows) {
        if (row.words == "redo the key undone") {
            EXPECT_EQ(row.key, "Ctrl+Y");
        }
    }
}

// The readers themselves, on small samples of each markup, so that a reader that finds
// nothing cannot pass by finding nothing everywhere.
TEST(KeysText, EachMarkupIsReadIntoRows)
{
    const std::vector<KeyRow> expected = {{"8", "draw in yellow (colour 14)"},
                                          {"Ctrl+F5", "save the screen as a PNG file"}};
    EXPECT_EQ(readme_rows("# x\n\n## The keys\n\n| key | what it does |\n|---|---|\n"
                          "| 8 | draw in yellow (colour 14) |\n| Ctrl+F5 | save the screen as a `PNG` file |\n\nmore\n"),
              expected);
    EXPECT_EQ(manual_rows(".SH KEYS\n.TP\n.B 8\nDraw in yellow\n(colour 14).\n.TP\n.BR Ctrl+ F5\n"
                          "Save the screen as a PNG file.\n.PP\nMore.\n.SH NEXT\n"),
              expected);
    EXPECT_EQ(help_rows("Usage\n\nKeys:\n  8                 draw in yellow\n                    (colour 14)\n"
                        "  Ctrl+F5\n                    save the screen as a PNG file\n\nSettings:\n"),
              expected);
    EXPECT_EQ(page_rows("<h2>The keys</h2><table><tr><th>key</th><th>what</th></tr>\n"
                        "<tr><td><kbd>8</kbd></td><td>draw in yellow (colour 14)</td></tr>\n"
                        "<tr><td><kbd>Ctrl</kbd>+<kbd>F5</kbd></td><td>save the screen as a PNG file</td></tr></table>"),
              expected);
}

}  // namespace
