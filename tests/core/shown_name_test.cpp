// A drawing's name as a title shows it: its last component, every character that could
// act on a terminal or reorder the title written out as bytes.
#include <gtest/gtest.h>

#include <string>

#include "core/shown_name.h"

using korvestan::shown_file_name;

TEST(ShownName, KeepsCharactersAndWritesOutWhatCouldActOrReorder)
{
    const struct {
        const char* name;
        std::string path;
        std::string shown;
    } cases[] = {
        // The names below hold the controls on purpose, unclosed, as a hostile name would.
        {"a plain name", "sketch.korvestan", "sketch.korvestan"},
        {"the last component of a path", "/home/a/drawings/sketch.korvestan", "sketch.korvestan"},
        {"a trailing slash", "drawings/", "drawings"},
        {"letters past ASCII", "\xc3\xa9t\xc3\xa9.korvestan", "\xc3\xa9t\xc3\xa9.korvestan"},
        {"an escape code", "\x1b]2;x\x07.korvestan", "\\x1b]2;x\\x07.korvestan"},
        {"a C1 control", "a\xc2\x9b" "b", "a\\xc2\\x9bb"},
        {"a byte of no character", "a\xff" "b", "a\\xffb"},
        {"a backslash", "a\\b", "a\\x5cb"},
        {"right-to-left override", "gpj\xe2\x80\xae.korvestan", "gpj\\xe2\\x80\\xae.korvestan"},  // NOLINT(misc-misleading-bidirectional)
        {"left-to-right embedding", "\xe2\x80\xaa" "a", "\\xe2\\x80\\xaaa"},  // NOLINT(misc-misleading-bidirectional)
        {"pop directional formatting", "a\xe2\x80\xac", "a\\xe2\\x80\\xac"},
        {"left-to-right isolate", "\xe2\x81\xa6" "a", "\\xe2\\x81\\xa6a"},  // NOLINT(misc-misleading-bidirectional)
        {"pop directional isolate", "a\xe2\x81\xa9", "a\\xe2\\x81\\xa9"},
        {"the characters beside them are kept", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xaa",
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xaa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_file_name(c.path), c.shown);
    }
}
