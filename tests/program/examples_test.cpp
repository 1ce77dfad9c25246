// The example drawings that the build writes: each holds only keys the program knows,
// opens, and shows more than the start screen, and its thumbnail shows the same.
#include <gtest/gtest.h>

#include <filesystem>

#include "png_image.h"
#include "run_program.h"

using namespace korvestan::testing;

// The bytes of each staged drawing are checked first. The picture from opening it then serves as
// the reference for its thumbnail.
TEST(Examples, EachOpensAndItsThumbnailIsNotTheStartScreen)
{
    const auto start_screen = read_png(std::string(KORVESTAN_SOURCE_DIR) + "/tests/data/start-screen.png");
    ASSERT_TRUE(start_screen);
    // The newline belongs to the header, so the key codes start at byte 20.
    const std::string header = "KORVESTAN drawing 1\n";
    for (const std::string name : {"house", "spiral", "face", "word", "landscape"}) {
        SCOPED_TRACE(name);
        const std::string staged = build_folder() + "/examples/" + name + ".korvestan";
        const std::string bytes = read_whole_file(staged);
        ASSERT_TRUE(bytes.starts_with(header)) << staged << " is no drawing";
        // Arrows, colour keys, and the Esc that ended the one session.
        const std::string codes = bytes.substr(header.size());
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), '\x1b');
        // The loop stops before the last byte, the Esc checked above. The second step of `i` below
        // therefore stays in range too: from size - 2 it reaches size - 1 at most.
        for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
            const char code = codes[i];
            if (code == '\0') {
                // A zero byte and the byte after it make one key: after '4', '\0', 'H' the loop
                // has taken two keys in three bytes.
                const char scan = codes[++i];
                ASSERT_TRUE(scan == 'H' || scan == 'P' || scan == 'K' || scan == 'M') << "at " << i;
            } else {
                ASSERT_TRUE((code >= '0' && code <= '9') || code == '*') << "at " << i << ": " << int(code);
            }
        }

        // Opened from a copy: opening adds to a drawing.
        const std::string folder = make_scratch_folder(std::string("example-") + name);
        const std::string copy = folder + "/" + name + ".korvestan";
        std::filesystem::copy_file(staged, copy);
        ProgramSetup open;
        open.arguments = {copy};
        open.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", folder + "/opened.png"}};
        // A value set in the tester's own environment must not reach the program.
        open.unset = {"KORVESTAN_RECORD"};
        // Opening ends with status 1, the program's usual end; the thumbnail run below ends with
        // 0.
        EXPECT_EQ(run_program("", open).exit_status, 1);
        const auto opened = read_png(folder + "/opened.png");
        ASSERT_TRUE(opened) << "no picture of the opened drawing";

        ProgramSetup thumbnail;
        // At 640 the thumbnail can be compared with the opened picture without scaling either.
        thumbnail.arguments = {"--thumbnail", copy, folder + "/thumbnail.png", "640"};
        thumbnail.unset = {"KORVESTAN_RECORD", "KORVESTAN_SNAPSHOT"};
        EXPECT_EQ(run_program("", thumbnail).exit_status, 0);
        const auto thumb = read_png(folder + "/thumbnail.png");
        ASSERT_TRUE(thumb) << "no thumbnail";
        EXPECT_TRUE(images_match(*thumb, *opened, std::string("example-") + name));
        EXPECT_FALSE(thumb->pixels == start_screen->pixels) << "the thumbnail is the start screen";
    }
}
