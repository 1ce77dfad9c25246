// The README and the pages in docs/ link to each other, to pictures and to files of the
// source tree by relative links; each must lead to a file that is there, and a link to
// a heading (page.md#heading) to a heading of that page; the README links to every page.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using namespace korvestan::testing;
namespace fs = std::filesystem;

// The anchor a heading gets: small letters, spaces as dashes, punctuation dropped.
std::string anchor_of(const std::string& heading)
{
    std::string anchor;
    for (const char c : heading) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) anchor += static_cast<char>(std::tolower(u));
        else if (c == ' ') anchor += '-';
    }
    return anchor;
}

// The page's text outside its code blocks, and the anchors of its headings.
struct Page {
    std::string text;
    std::set<std::string> anchors;
};

Page read_page(const fs::path& path)
{
    Page page;
    const std::string whole = read_whole_file(path.string());
    bool in_code = false;
    std::size_t start = 0;
    while (start < whole.size()) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string::npos) end = whole.size();
        const std::string line = whole.substr(start, end - start);
        start = end + 1;
        if (line.rfind("```", 0) == 0) {
            in_code = !in_code;
            continue;
        }
        if (in_code) continue;
        if (line.rfind('#', 0) == 0) {
            const std::size_t text = line.find_first_not_of('#');
            if (text != std::string::npos && line[text] == ' ') page.anchors.insert(anchor_of(line.substr(text + 1)));
        }
        page.text += line + "\n";
    }
    return page;
}

// Every target of a [text](target) link: inline code is skipped.
std::vector<std::string> links_in(const std::string& text)
{
    std::vector<std::string> links;
    bool in_code = false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '`') in_code = !in_code;
        if (in_code || text[i] != ']' || text[i + 1] != '(') continue;
        const std::size_t end = text.find(')', i + 2);
        if (end == std::string::npos) break;
        links.push_back(text.substr(i + 2, end - i - 2));
        i = end;
    }
    return links;
}

TEST(DocsLinks, EveryRelativeLinkLeadsToAFileEveryHeadingLinkToAHeadingAndTheReadmeToEveryPage)
{
    const fs::path source = KORVESTAN_SOURCE_DIR;
    std::vector<fs::path> pages = {source / "README.md"};
    for (const auto& entry : fs::directory_iterator(source / "docs"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    ASSERT_GT(pages.size(), 1u);

    int links = 0;
    std::set<fs::path> linked_from_readme;
    for (const fs::path& page_path : pages) {
        SCOPED_TRACE(page_path.string());
        const Page page = read_page(page_path);
        for (const std::string& link : links_in(page.text)) {
            if (link.find("://") != std::string::npos || link.rfind("mailto:", 0) == 0) continue;
            ++links;
            const std::size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const fs::path target = file.empty() ? page_path : page_path.parent_path() / file;
            ASSERT_TRUE(fs::exists(target)) << link;
            if (page_path == pages.front()) linked_from_readme.insert(fs::weakly_canonical(target));
            if (hash != std::string::npos && target.extension() == ".md") {
                const std::string anchor = link.substr(hash + 1);
                EXPECT_TRUE(read_page(target).anchors.contains(anchor)) << link << ": no such heading";
            }
        }
    }
    // A newcomer finds every page from the README.
    EXPECT_GE(links, static_cast<int>(pages.size()) - 1);
    for (const fs::path& page_path : pages) {
        if (page_path == pages.front()) continue;
        EXPECT_TRUE(linked_from_readme.contains(fs::weakly_canonical(page_path))) << page_path << " is not in the README";
    }
}

TEST(DocsLinks, HeadingsGiveTheAnchorsThatLinksUse)
{
    EXPECT_EQ(anchor_of("Drawings on the desktop"), "drawings-on-the-desktop");
    EXPECT_EQ(anchor_of("In a browser, and hosting the page"), "in-a-browser-and-hosting-the-page");
    EXPECT_EQ(anchor_of("The window's keys"), "the-windows-keys");
    EXPECT_EQ(links_in("see [a](b.md#c), `[x](y)` and ![p](q.png)"), (std::vector<std::string>{"b.md#c", "q.png"}));
}

}  // namespace
