// The platform's folders depend downwards only, so that each can be read, built and
// tested on its own: the core on nothing but the C++ library, the OS layer on the core,
// a device on what the devices share and below, never on another device or the library;
// the program on the face alone. These tests read the includes of the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One include directive reduced to what the rules judge: the text between the delimiters, without
// them, and which delimiters they were. Since angled defaults to false, the table of cases can
// write {"core/screen.h"} for a quoted include and {"vector", true} for an angled one.
struct Include {
    std::string header;
    bool angled = false;  // <...>, not "..."
};

// Searching backwards from position 0 can match at index 0 alone, so a prefix found deeper in the
// text does not count: "x/core/" does not start with "core/".
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The comparison is exact, so a header of the same name inside a folder, such as
// "library/graphics.h", is not the face. These two are the platform headers that may be named
// without a folder.
bool is_face(const std::string& header) { return header == "graphics.h" || header == "console.h"; }

// The device folder a path below the platform lies in ("devices/window/x.h" gives
// "window"), or nothing for a path outside any device's folder.
std::optional<std::string> device_folder(const std::string& path)
{
    if (!starts_with(path, "devices/")) return std::nullopt;
    // 8 is the length of "devices/", so "devices/window/x.h" leaves "window/x.h".
    const std::string rest = path.substr(8);
    const auto slash = rest.find('/');
    // A file directly in devices/, such as "devices/key_queue.cpp", belongs to what the devices
    // share and has no device folder. broken_rule relies on telling this apart from a file of one
    // device.
    if (slash == std::string::npos) return std::nullopt;
    return rest.substr(0, slash);
}

// Which rule `file` (a path from the platform's folder, or from the repository's for
// the program) breaks by including `include`; nothing when it breaks none.
std::optional<std::string> broken_rule(const std::string& file, const Include& include)
{
    // The first broken rule wins, so the order of the checks decides the wording. "screen.h" from
    // the core breaks both the naming rule and the core's own rule, and is reported under the
    // naming rule.
    const std::string& header = include.header;
    // The program is judged before the naming rule below, which would refuse "korvestan.h" for
    // having no folder. Its angled includes all pass.
    if (starts_with(file, "program/")) {
        if (!include.angled && !is_face(header) && header != "korvestan.h")
            return "the program includes only the face";
        return std::nullopt;
    }
    if (include.angled) {
        // The C++ library's headers have no .h and no folder; everything else is of the OS
        // or of a library outside.
        const bool standard = header.find('.') == std::string::npos && header.find('/') == std::string::npos;
        // "vector" has neither dot nor slash and passes; "unistd.h" and "sys/stat.h" do not. By
        // the same test a C header such as <stdint.h> is refused in the core while <cstdint> is
        // accepted. Files outside the core may include anything angled.
        if (starts_with(file, "core/") && !standard) return "the core includes nothing of the OS";
        return std::nullopt;
    }
    const bool named_with_folder = starts_with(header, "core/") || starts_with(header, "os/") ||
                                   starts_with(header, "devices/") || starts_with(header, "library/");
    // Face headers are let through here although they carry no folder; the checks below then
    // refuse them by the including file's folder. A file in library/ meets no later check, so any
    // properly named header is open to it.
    if (!is_face(header) && !named_with_folder) return "a header is named with its folder";
    if (starts_with(file, "core/") && !starts_with(header, "core/")) return "the core includes only the core";
    if (starts_with(file, "os/") && !starts_with(header, "core/") && !starts_with(header, "os/"))
        return "the OS layer includes no device, library or face";
    if (starts_with(file, "devices/")) {
        // The library and the face lie outside every device folder, so device_folder would give
        // nothing for them and the two checks below would let them pass.
        if (starts_with(header, "library/") || is_face(header)) return "a device includes neither the library nor the face";
        const auto from = device_folder(file);
        const auto to = device_folder(header);
        // Here `from` is empty for a shared file and `to` is set for a header of one device. A
        // header in core/, os/ or directly in devices/ leaves `to` empty and passes both checks.
        if (to && !from) return "what the devices share includes no device";
        // For example, window_device.cpp gives "window" and devices/terminal/terminal_keys.h gives
        // "terminal", which differ; window_keys.h gives "window" again and is allowed.
        if (to && from && *to != *from) return "a device includes no other device";
    }
    return std::nullopt;
}

// Works on lines of text without preprocessing, so an include inside an #if branch is found
// whether or not that branch would be compiled. A file that cannot be opened yields an empty list.
std::vector<Include> includes_of(const fs::path& file)
{
    // Group 1 is the opening delimiter and group 2 the header. The anchor allows only blanks
    // before the #, so a directive behind // is not matched. Being static, the expression is built
    // once for all files.
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<Include> found;
    std::ifstream in(file);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, directive)) found.push_back({match[2].str(), match[1].str() == "<"});
    return found;
}

bool is_source(const fs::path& path)
{
    const auto extension = path.extension();
    return extension == ".cpp" || extension == ".h";
}

// Every include of the tree below `root`/`folder` that breaks a rule, one line each.
std::vector<std::string> broken_includes(const fs::path& root, const std::string& folder, const fs::path& platform)
{
    std::vector<std::string> broken;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        // broken_rule tells the folders apart by prefix, so a program file must keep "program/"
        // and is taken relative to the root, while a platform file becomes, say, "core/text.cpp".
        // generic_string keeps the separators as '/' on every system.
        const std::string file = fs::relative(entry.path(), folder == "program" ? root : platform).generic_string();
        for (const Include& include : includes_of(entry.path())) {
            std::optional<std::string> rule = broken_rule(file, include);
            const bool platform_header = !include.angled && folder == "platform";
            // broken_rule sees only names, so whether a quoted platform header really lies at that
            // path is looked up on disk here, and only when no other rule has been broken already.
            if (!rule && platform_header && !fs::exists(platform / include.header))
                rule = "a header is named with its folder";
            if (rule) broken.push_back(file + " includes " + include.header + ": " + *rule);
        }
    }
    // Directory iteration has no fixed order; sorting makes the failure message the same from run
    // to run.
    std::sort(broken.begin(), broken.end());
    return broken;
}

struct RuleCase {
    const char* file;
    Include include;
    const char* broken;  // the rule it breaks, or null for none
};

// These paths are plain strings handed to broken_rule and are not looked up on disk, so a case may
// name a file that does not exist.
const RuleCase rule_cases[] = {
    RuleCase{"core/text.cpp", {"core/screen.h"}, nullptr},
    RuleCase{"core/text.cpp", {"vector", true}, nullptr},
    RuleCase{"core/text.cpp", {"unistd.h", true}, "the core includes nothing of the OS"},
    RuleCase{"core/text.cpp", {"sys/stat.h", true}, "the core includes nothing of the OS"},
    RuleCase{"core/text.cpp", {"os/termination.h"}, "the core includes only the core"},
    RuleCase{"core/text.cpp", {"devices/key_table.h"}, "the core includes only the core"},
    RuleCase{"core/text.cpp", {"screen.h"}, "a header is named with its folder"},
    RuleCase{"os/text_terminal.cpp", {"core/escape_code.h"}, nullptr},
    RuleCase{"os/text_terminal.cpp", {"poll.h", true}, nullptr},
    RuleCase{"os/text_terminal.cpp", {"devices/key_table.h"}, "the OS layer includes no device, library or face"},
    RuleCase{"os/text_terminal.cpp", {"library/session.h"}, "the OS layer includes no device, library or face"},
    RuleCase{"os/text_terminal.cpp", {"graphics.h"}, "the OS layer includes no device, library or face"},
    RuleCase{"devices/key_queue.cpp", {"devices/key_queue.h"}, nullptr},
    RuleCase{"devices/device.h", {"devices/window/window_keys.h"}, "what the devices share includes no device"},
    RuleCase{"devices/window/window_device.cpp", {"devices/window/window_keys.h"}, nullptr},
    RuleCase{"devices/window/window_device.cpp", {"devices/device.h"}, nullptr},
    RuleCase{"devices/window/window_device.cpp", {"os/termination.h"}, nullptr},
    RuleCase{"devices/window/window_device.cpp", {"SDL.h", true}, nullptr},
    RuleCase{"devices/window/window_device.cpp", {"devices/terminal/terminal_keys.h"}, "a device includes no other device"},
    RuleCase{"devices/page/page_device.cpp", {"devices/window/window_keys.h"}, "a device includes no other device"},
    RuleCase{"devices/terminal/terminal_device.cpp", {"library/session.h"}, "a device includes neither the library nor the face"},
    RuleCase{"devices/terminal/terminal_device.cpp", {"graphics.h"}, "a device includes neither the library nor the face"},
    RuleCase{"devices/terminal/terminal_device.cpp", {"library/png_snapshot.h"}, "a device includes neither the library nor the face"},
    RuleCase{"devices/page/page_device.cpp", {"library/png_snapshot.h"}, "a device includes neither the library nor the face"},
    RuleCase{"devices/terminal/terminal_kitty.cpp", {"library/png_snapshot.h"}, "a device includes neither the library nor the face"},
    RuleCase{"library/graphics.cpp", {"devices/device.h"}, nullptr},
    RuleCase{"library/graphics.cpp", {"graphics.h"}, nullptr},
    RuleCase{"program/key_loop.cpp", {"graphics.h"}, nullptr},
    RuleCase{"program/key_loop.cpp", {"korvestan.h"}, nullptr},
    RuleCase{"program/key_loop.cpp", {"library/session.h"}, "the program includes only the face"},
    RuleCase{"program/key_loop.cpp", {"core/screen.h"}, "the program includes only the face"},
};

TEST(IncludeRules, EachIncludeIsJudgedByTheFolderItIsIn)
{
    for (const RuleCase& c : rule_cases) {
        // The whole optional is compared, so a case fails both when a rule is missed and when a
        // different rule is reported.
        const std::optional<std::string> rule = broken_rule(c.file, c.include);
        if (c.broken)
            EXPECT_EQ(rule, std::optional<std::string>(c.broken)) << c.file << " includes " << c.include.header;
        else
            EXPECT_EQ(rule, std::nullopt) << c.file << " includes " << c.include.header;
    }
}

TEST(IncludeRulesOfTheTree, NoIncludeBreaksARule)
{
    const fs::path root = KORVESTAN_SOURCE_DIR;
    const fs::path platform = root / "platform";
    // A wrong source folder stops the test here and shows the path, before the directory iteration
    // would throw on a missing folder.
    ASSERT_TRUE(fs::is_directory(platform / "devices")) << platform;
    std::vector<std::string> broken = broken_includes(root, "platform", platform);
    const std::vector<std::string> in_program = broken_includes(root, "program", platform);
    broken.insert(broken.end(), in_program.begin(), in_program.end());
    // Gathering every broken include into one message shows them all in a single failing run.
    std::string listed;
    for (const std::string& line : broken) listed += "\n  " + line;
    EXPECT_TRUE(broken.empty()) << "includes that break the platform's rules:" << listed;
}

}  // namespace
