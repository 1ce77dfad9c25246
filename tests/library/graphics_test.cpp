/*
 * Drives the graphics calls on the offscreen device and checks the codes they leave, the session's
 * state and the snapshot made at closing. The fixture gives each test a scratch folder that is
 * passed to initgraph as the place of the driver and font files; a test puts those there whole,
 * damaged or not at all. After a successful opening the tests look inside through
 * graphics_session, which is null while no screen is open. Error codes come from graphresult,
 * which clears what it returns, so a test has to read a code once and right after the call it
 * belongs to.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/driver_file.h"
#include "core/stroked_font.h"
#include "core/text.h"
#include "graphics.h"
#include "png_image.h"
#include "run_program.h"
#include "library/session.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

// An empty vector still creates the file, with no bytes in it, which the "empty" cases need in
// order to differ from a missing file.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// Reads raw bytes through stream buffer iterators, so no whitespace is skipped; the empty braces
// are the end iterator. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> built_file(const char* name)
{
    std::ifstream in(build_folder() + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a folder of its own for the data files, and the offscreen device.
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = make_scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ::setenv("KORVESTAN_VIDEO", "offscreen", 1);
        ::unsetenv("KORVESTAN_SNAPSHOT");
    }
    void TearDown() override
    {
        // Closes the screen of a test that stopped early at an ASSERT, and is harmless when the
        // test has closed it already. Reading graphresult then clears any code left over, which
        // would otherwise be seen by the next test in the same process.
        closegraph();
        graphresult();
        std::filesystem::remove_all(folder);
    }
    void install_data_files()
    {
        write_file(folder + "/EGAVGA.BGI", built_file("EGAVGA.BGI"));
        write_file(folder + "/TRIP.CHR", built_file("TRIP.CHR"));
    }
    // Reading the result also clears it, so a second graphresult after this gives 0. Tests that
    // need the driver and mode written back call initgraph themselves.
    int open_graphics()
    {
        int driver = 0, mode = -1;
        initgraph(&driver, &mode, folder.c_str());
        return graphresult();
    }
    // Needs an open screen, since the session pointer is null otherwise.
    IntPoint position() const { return graphics_session()->position; }

    std::string folder;
};

}  // namespace

TEST_F(GraphicsTest, OpensWithEveryDefault)
{
    install_data_files();
    EXPECT_EQ(getmaxx(), 0);
    EXPECT_EQ(getmaxy(), 0);
    int driver = 0, mode = -1;
    initgraph(&driver, &mode, folder.c_str());
    EXPECT_EQ(graphresult(), 0);
    // initgraph replaces the 0 and -1 passed in with the driver and mode it chose. The mode is 640
    // x 480, so the largest coordinates are 639 and 479.
    EXPECT_EQ(driver, 9);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
    EXPECT_EQ(getmaxcolor(), 15);
    GraphicsSession& s = *graphics_session();
    EXPECT_EQ(s.colour, 15);
    EXPECT_EQ(s.position, (IntPoint{0, 0}));
    EXPECT_EQ(s.font, 0);
    EXPECT_EQ(s.char_size, 1);
    EXPECT_EQ(s.screen.palette, vga_driver_info().palette);
    closegraph();
    EXPECT_EQ(getmaxx(), 0);
    EXPECT_EQ(graphics_session(), nullptr);
}

TEST_F(GraphicsTest, GraphresultGivesACodeOnceThenClearsIt)
{
    // No data files were installed, so opening fails for want of the driver file.
    EXPECT_EQ(open_graphics(), -3);
    EXPECT_EQ(graphresult(), 0);
}

TEST_F(GraphicsTest, DriverFileProblemsGiveTheirCodes)
{
    // The damaged cases are derived from a valid file, so that each differs from it in a known
    // way: one byte short, the same length with every byte wrong, or well formed but lacking a
    // mode.
    std::vector<std::uint8_t> good = write_driver_file(vga_driver_info());
    std::vector<std::uint8_t> oversized(70 * 1024, 0);
    DriverInfo without_mode_2 = vga_driver_info();
    without_mode_2.modes.pop_back();
    const struct {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes;  // nothing: no file at all
        bool folder_in_its_place;
        int code;
    } cases[] = {
        {"missing", std::nullopt, false, -3},
        {"a folder", std::nullopt, true, -12},
        {"empty", std::vector<std::uint8_t>{}, false, -4},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 1), false, -4},
        {"garbage", std::vector<std::uint8_t>(good.size(), 0xA5), false, -4},
        {"oversized", oversized, false, -4},
        {"without the 640 x 480 mode", write_driver_file(without_mode_2), false, -10},
    };
    for (const auto& c : cases) {
        // remove_all takes away a file, a folder or nothing at all, and so clears up after
        // whichever case came before.
        std::filesystem::remove_all(folder + "/EGAVGA.BGI");
        if (c.bytes) write_file(folder + "/EGAVGA.BGI", *c.bytes);
        if (c.folder_in_its_place) std::filesystem::create_directory(folder + "/EGAVGA.BGI");
        int driver = 0, mode = 0;
        initgraph(&driver, &mode, folder.c_str());
        EXPECT_EQ(graphresult(), c.code) << c.what;
        // A failed opening is told twice: through graphresult and in the caller's driver variable.
        EXPECT_EQ(driver, c.code) << c.what;
        EXPECT_EQ(graphics_session(), nullptr) << c.what;
        EXPECT_EQ(getmaxx(), 0) << c.what;
    }
}

TEST_F(GraphicsTest, NoDisplayDeviceIsHardwareNotDetected)
{
    install_data_files();
    ::setenv("KORVESTAN_VIDEO", "plotter", 1);
    ::testing::internal::CaptureStderr();
    // The data files are in place, so the unknown device name is the only thing that can fail. The
    // message must repeat that name and list devices that would work.
    EXPECT_EQ(open_graphics(), -2);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("plotter"), std::string::npos) << said;
    EXPECT_NE(said.find("offscreen"), std::string::npos) << said;
    EXPECT_NE(said.find("window"), std::string::npos) << said;
}

TEST_F(GraphicsTest, TextPositionAfterOuttextxyInEachFont)
{
    install_data_files();
    ASSERT_EQ(open_graphics(), 0);
    outtextxy(100, 50, "Hello");
    // The 8 x 8 font leaves the position at the start of the text; the stroked font below moves it
    // by the text's width and the font's height.
    EXPECT_EQ(position(), (IntPoint{100, 50}));

    settextstyle(1, 0, 4);
    ASSERT_EQ(graphresult(), 0);
    const StrokedFont& font = *graphics_session()->triplex;
    outtextxy(423, 427, "KORVESTAN");
    const int width = stroked_text_width(font, "KORVESTAN", 4);
    EXPECT_EQ(position(), (IntPoint{423 + width, 427 + font.height()}));
    EXPECT_LE(422 + width, 640) << "the title must fit on the screen";

    // The new position counts from the point passed in: it is 1 plus the width, not the end of the
    // title plus the width.
    outtextxy(1, 1, ".");
    EXPECT_EQ(position(), (IntPoint{1 + stroked_text_width(font, ".", 4), 1 + font.height()}));
}

TEST_F(GraphicsTest, MissingOrDamagedFontFallsBackToThe8x8FontSilently)
{
    // Only the driver is installed, so opening succeeds and the font is the one thing that goes
    // wrong.
    write_file(folder + "/EGAVGA.BGI", built_file("EGAVGA.BGI"));
    const struct {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes;
        int code;
    } cases[] = {
        {"missing", std::nullopt, -8},
        {"damaged", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, -13},
        {"empty", std::vector<std::uint8_t>{}, -13},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(folder + "/TRIP.CHR");
        if (c.bytes) write_file(folder + "/TRIP.CHR", *c.bytes);
        ASSERT_EQ(open_graphics(), 0) << c.what;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // Nothing may be printed by this call; the code from graphresult is the only sign that the
        // font was not loaded.
        settextstyle(1, 0, 4);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(graphresult(), c.code) << c.what;
        EXPECT_EQ(graphics_session()->font, 0) << c.what;
        EXPECT_EQ(graphics_session()->char_size, 1) << c.what;
        outtextxy(1, 1, ".");
        // An unmoved position shows that the 8 x 8 font really draws the text, as a stroked font
        // would have moved it.
        EXPECT_EQ(position(), (IntPoint{1, 1})) << c.what;
        closegraph();
    }
}

TEST_F(GraphicsTest, SnapshotRoundTrip)
{
    install_data_files();
    const std::string snapshot = folder + "/shot.png";
    ::setenv("KORVESTAN_SNAPSHOT", snapshot.c_str(), 1);
    ASSERT_EQ(open_graphics(), 0);
    // lineto goes on from the last position, so the sixteen colours form one zigzag. It ends at x
    // = 40 * 15 + 39 = 639, the last column.
    for (int colour = 0; colour < 16; ++colour) {
        setcolor(colour);
        lineto(40 * colour + 20, 470);
        lineto(40 * colour + 39, 10);
    }
    settextstyle(1, 0, 4);
    setcolor(12);
    outtextxy(200, 200, "Snapshot");
    // The expected image has to be taken before closegraph, which ends the session and writes the
    // snapshot.
    const RgbImage expected = image_of(graphics_session()->screen);
    closegraph();
    std::optional<RgbImage> written = read_png(snapshot);
    ASSERT_TRUE(written);
    EXPECT_TRUE(images_match(*written, expected, "snapshot-round-trip"));
}

TEST_F(GraphicsTest, SnapshotThatCannotBeWrittenIsReported)
{
    install_data_files();
    ::setenv("KORVESTAN_SNAPSHOT", (folder + "/no/such/folder/shot.png").c_str(), 1);
    ASSERT_EQ(open_graphics(), 0);
    ::testing::internal::CaptureStderr();
    // Capturing starts after the opening, so the message found must come from closing the screen.
    closegraph();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("shot.png"), std::string::npos) << said;
}
