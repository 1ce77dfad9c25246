// A drawing grown past what was once its limit (64 MiB) opens, goes on, and makes a
// thumbnail: every drawing the program writes reopens. Its codes are a colour key over
// and over, which sets the one pixel under the pen each time, then a short line: the
// picture is that of one colour key and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "png_image.h"
#include "run_program.h"

using namespace korvestan::testing;

namespace {

TEST(LongDrawing, PastSixtyFourMebibytesItOpensGoesOnAndMakesAThumbnail)
{
    const std::string folder = make_scratch_folder("LongDrawing");
    const std::string drawing = folder + "/long.korvestan";
    const std::string line = {0, 'M', 0, 'M', 0, 'P'};
    {
        std::ofstream out(drawing, std::ios::binary);
        out << "KORVESTAN drawing 1\n";
        const std::string block(1 << 20, '4');
        for (int i = 0; i < 65; ++i) out << block;
        out << line << '\x1b';
    }
    const std::string snapshot = folder + "/opened.png";
    ProgramSetup setup;
    setup.arguments = {drawing};
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    setup.unset = {"KORVESTAN_RECORD"};
    const ProgramRun run = run_program(std::string{0, 'H'} + "\x1b", setup);
    ASSERT_EQ(run.exit_status, 1) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");

    const std::string expected_snapshot = folder + "/expected.png";
    ProgramSetup offscreen;
    offscreen.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", expected_snapshot}};
    offscreen.unset = {"KORVESTAN_RECORD"};
    ASSERT_EQ(run_program("4" + line + std::string{0, 'H'} + "\x1b", offscreen).exit_status, 1);
    const auto opened = read_png(snapshot);
    const auto expected = read_png(expected_snapshot);
    ASSERT_TRUE(opened && expected);
    EXPECT_TRUE(images_match(*opened, *expected, "long-drawing"));
    EXPECT_EQ(std::filesystem::file_size(drawing), 20u + (65u << 20) + line.size() + 1 + 3);

    ProgramSetup thumbnail;
    thumbnail.arguments = {"--thumbnail", drawing, folder + "/thumbnail.png", "64"};
    thumbnail.unset = {"KORVESTAN_RECORD"};
    const ProgramRun made = run_program("", thumbnail);
    EXPECT_EQ(made.exit_status, 0) << made.standard_error;
    EXPECT_TRUE(read_png(folder + "/thumbnail.png"));
    std::filesystem::remove_all(folder);
}

// Made into a picture, a drawing is read whole first, up to a bound far past any drawn
// by hand; past it the drawing is refused, untouched, before anything is read.
TEST(LongDrawing, PastTheBoundOfAWholeReadAThumbnailIsRefused)
{
    const std::string folder = make_scratch_folder("LongDrawingBound");
    const std::string drawing = folder + "/huge.korvestan";
    std::ofstream(drawing, std::ios::binary) << "KORVESTAN drawing 1\n";
    std::filesystem::resize_file(drawing, (std::uintmax_t{1} << 30) + 1);  // sparse: costs the disk nothing
    ProgramSetup thumbnail;
    thumbnail.arguments = {"--thumbnail", drawing, folder + "/thumbnail.png", "64"};
    const ProgramRun made = run_program("", thumbnail);
    EXPECT_EQ(made.exit_status, 2);
    EXPECT_NE(made.standard_error.find("is too large to be read whole"), std::string::npos) << made.standard_error;
    EXPECT_FALSE(std::filesystem::exists(folder + "/thumbnail.png"));
    EXPECT_EQ(std::filesystem::file_size(drawing), (std::uintmax_t{1} << 30) + 1);
    std::filesystem::remove_all(folder);
}

}  // namespace
