// A drawing grown past what was once its limit (64 MiB) opens, goes on, and makes a
// thumbnail: every drawing the program writes reopens. Its codes are a colour key over
// and over, which sets the one pixel under the pen each time, then a short line: the
// picture is that of one colour key and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "address_sanitizer.h"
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

// The program with at most `kilobytes` of address space, as a sandboxed thumbnailer
// may be, making a time-lapse or a thumbnail of `drawing`.
ProgramRun made_with_address_space(long kilobytes, const std::string& option, const std::string& drawing,
                                   const std::string& output)
{
    ProgramSetup setup;
    setup.arguments = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", built_program_path(),
                       option, drawing, output};
    if (option == "--thumbnail") setup.arguments.push_back("64");
    setup.unset = {"KORVESTAN_RECORD"};
    return run_program_at("sh", "", setup);
}

// Made into a picture, a drawing is read as it is given: a time-lapse or a thumbnail of
// one of 65 MiB needs no more memory than one of a few keys, within a few MiB.
TEST(LongDrawing, ItsTimeLapseAndThumbnailNeedTheMemoryOfAShortOne)
{
    if (address_sanitizer) GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here";
    const std::string folder = make_scratch_folder("LongDrawingMemory");
    const std::string short_drawing = folder + "/short.korvestan";
    std::ofstream(short_drawing, std::ios::binary) << "KORVESTAN drawing 1\n4" << std::string{0, 'M'} << '\x1b';
    const std::string long_drawing = folder + "/long.korvestan";
    {
        std::ofstream out(long_drawing, std::ios::binary);
        out << "KORVESTAN drawing 1\n";
        const std::string block(1 << 20, '4');
        for (int i = 0; i < 65; ++i) out << block;
        out << std::string{0, 'M'} << '\x1b';
    }
    for (const std::string option : {"--thumbnail", "--time-lapse"}) {
        SCOPED_TRACE(option);
        const std::string output = folder + (option == "--thumbnail" ? "/made.png" : "/made.gif");
        // The least address space that the short drawing's picture is made in, to 256 KB.
        long enough = 1 << 20, too_little = 1024;
        ASSERT_EQ(made_with_address_space(enough, option, short_drawing, output).exit_status, 0);
        while (enough - too_little > 256) {
            const long middle = (enough + too_little) / 2;
            (made_with_address_space(middle, option, short_drawing, output).exit_status == 0 ? enough : too_little) =
                middle;
        }
        std::filesystem::remove(output);
        const ProgramRun made = made_with_address_space(enough + 16 * 1024, option, long_drawing, output);
        EXPECT_EQ(made.exit_status, 0) << "with " << enough << " KB and 16 MB more: " << made.standard_error;
        EXPECT_TRUE(std::filesystem::exists(output));
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
