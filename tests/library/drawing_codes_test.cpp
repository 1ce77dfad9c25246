// The codes of a drawing file as a time-lapse or a thumbnail replays them, read a
// block at a time: the same as the whole file's codes to replay (no session's Esc, no
// half key left at the end), counted before the first is given, whatever the blocks'
// and the device's steps; and a file cut short while it is read is told, not taken
// for a shorter drawing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/drawing_format.h"
#include "library/drawing_codes.h"

namespace {

const std::string header = "KORVESTAN drawing 1\n";

int file_holding(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return fd;
}

std::vector<std::uint8_t> all_given(korvestan::CodeSource& source, std::size_t step)
{
    std::vector<std::uint8_t> given, part(step);
    for (std::size_t n; (n = source.next(part)) > 0;)
        given.insert(given.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
    return given;
}

TEST(DrawingCodes, AreTheWholeFilesCodesToReplayWhateverTheSteps)
{
    const std::string block_and_more(64 * 1024 + 3, '4');
    struct Case {
        const char* name;
        std::string codes;
    };
    const Case cases[] = {
        {"none", ""},
        {"one session", "12\x1b"},
        {"sessions, an empty one among them", std::string("1\x1b\x1b") + '\0' + "H2\x1b"},
        {"a half key at the end", std::string("12") + '\0'},
        {"a half key after an Esc", std::string("1\x1b") + '\0'},
        {"a whole key of two zeros at the end", std::string("1") + '\0' + '\0'},
        {"a key whose second code is Esc's", std::string("1") + '\0' + "\x1b" + "2"},
        {"past a block, a half key at the end", block_and_more + '\0'},
        {"past a block, Esc's across it", std::string(64 * 1024 - 1, '\x1b') + "\x1b\x1b" + block_and_more},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> codes(c.codes.begin(), c.codes.end());
        const std::vector<std::uint8_t> expected = korvestan::codes_to_replay(codes);
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{100'000}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(step) + " a step");
            const std::string bytes = header + c.codes;
            const int fd = file_holding(bytes);
            const auto source = korvestan::drawing_codes(fd, header.size(), bytes.size(), "d.korvestan");
            EXPECT_EQ(source->count(), expected.size());
            EXPECT_EQ(all_given(*source, step), expected);
            EXPECT_EQ(source->error(), "");
            ::close(fd);
        }
    }
}

TEST(DrawingCodes, AFileCutShortWhileItIsReadIsTold)
{
    const std::string bytes = header + std::string(200'000, '4');
    const int fd = file_holding(bytes);
    const auto source = korvestan::drawing_codes(fd, header.size(), bytes.size(), "d.korvestan");
    ASSERT_EQ(source->count(), 200'000u);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + 100'000)), 0);
    EXPECT_LT(all_given(*source, 4096).size(), 200'000u);
    EXPECT_NE(source->error().find("d.korvestan could not be read"), std::string::npos) << source->error();
    ::close(fd);
}

}  // namespace
