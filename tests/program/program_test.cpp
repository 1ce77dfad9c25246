// The built program on the offscreen device: scripted keys in, snapshot and exit status out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "core/bitmap_fonts.h"
#include "core/screen.h"
#include "core/stroked_font.h"
#include "line_oracle.h"
#include "png_image.h"
#include "run_program.h"

using namespace korvestan;
using namespace korvestan::testing;

namespace {

// The tests compare exact Rgb values taken from the default palette by index, so a pixel that is
// merely close to the colour fails.
const Rgb black = ega_default_palette[0];
const Rgb grey = ega_default_palette[7];
const Rgb cyan = ega_default_palette[3];
const Rgb red = ega_default_palette[4];
const Rgb white = ega_default_palette[15];

// Where the pen stands before a key moves it. On columns 0 to 639, x = 319 is the left one of the
// two middle columns.
constexpr IntPoint pen_start{319, 239};
// The leading space is part of the check: the text is compared from column 1, so that cell has to
// be blank and the "P" stands in column 2.
constexpr const char* instruction = " Press the arrow keys to draw & number keys to change color.";
constexpr const char* prompt = "Esc aborts, Press any key to continue...";

// The snapshot is empty when no picture could be read, so the tests assert that it is there before
// they dereference it.
struct Outcome {
    ProgramRun run;
    std::optional<RgbImage> snapshot;
};

// Runs the program in `folder` (the build folder when empty) on the offscreen device;
// `program` empty is the built one.
Outcome run_with_keys(const std::string& keys, const std::string& folder = "", const std::string& program = "")
{
    const std::string snapshot = make_scratch_folder("snapshot") + "/screen.png";
    ProgramSetup setup;
    setup.working_folder = folder;
    setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}, {"KORVESTAN_SNAPSHOT", snapshot}};
    // Braced initialisers are evaluated from left to right, so the program has been run before its
    // snapshot is read. Swapping the two members would read the file too early.
    Outcome outcome{run_program_at(program.empty() ? built_program_path() : program, keys, setup), read_png(snapshot)};
    // Takes away the scratch folder along with the picture, so it has to come after the read
    // above.
    std::filesystem::remove_all(std::filesystem::path(snapshot).parent_path());
    return outcome;
}

// Reads the built font file itself, so that the expected positions follow the font's own measures
// and not numbers copied into the test.
StrokedFont built_triplex()
{
    std::ifstream in(build_folder() + "/TRIP.CHR", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return read_stroked_font(bytes).value();
}

// Where the legend's "." leaves the drawing position: past it, one font height down.
IntPoint position_after_dot()
{
    const StrokedFont font = built_triplex();
    // The text starts at (1, 1), so both measures are added to 1: an advance of 10 and a height of
    // 30 would give (11, 31).
    return {1 + font.glyph('.')->advance, 1 + font.height()};
}

// Paints over what the image already holds, so in a series of calls the later line wins where two
// cross, as it does on the screen.
void draw_expected_line(RgbImage& image, IntPoint from, IntPoint to, Rgb colour)
{
    for_each_line_point(from, to, [&](int x, int y) {
        // Points off the screen are skipped, which keeps at() within the image and lets a caller
        // pass a line that is partly out of view.
        if (Screen::on_screen(x, y)) image.at(x, y) = colour;
    });
}

// Columns and rows count from 1 and a cell is 8 by 16 pixels: column 4, row 28 covers x 24 to 31
// and y 432 to 447. Ink has to be grey and the rest black, so a stray pixel in the background
// fails too.
bool cell_shows(const RgbImage& image, int column, int row, unsigned char c)
{
    for (int line = 0; line < 16; ++line)
        for (int bit = 0; bit < 8; ++bit) {
            // The highest bit of a font byte is the leftmost pixel of its line.
            const bool ink = font_8x16[c][line] & (0x80 >> bit);
            if (image.at((column - 1) * 8 + bit, (row - 1) * 16 + line) != (ink ? grey : black)) return false;
        }
    return true;
}

// Compares along one row with no wrapping, and stops at the first cell that differs. An empty text
// matches anywhere.
bool text_shows(const RgbImage& image, int column, int row, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!cell_shows(image, column + static_cast<int>(i), row, text[i])) return false;
    return true;
}

// The colours found in a rectangle, black left out.
std::set<std::tuple<int, int, int>> colours_in(const RgbImage& image, IntRect area)
{
    // A set, so that comparing it for equality asks two things at once: the expected colours are
    // present, and no other colour is. Tuples supply the ordering that std::set needs.
    std::set<std::tuple<int, int, int>> found;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (const Rgb c = image.at(x, y); c != black) found.insert({c.r, c.g, c.b});
    return found;
}

std::tuple<int, int, int> as_tuple(Rgb c) { return {c.r, c.g, c.b}; }

// Runs the program once for the whole suite and shares the resulting start screen. A test that
// draws on it works on a copy, so the tests do not depend on their order.
class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Esc as the very first key ends the program before the first line is drawn, which leaves
        // the bare start screen in the snapshot.
        Outcome start = run_with_keys("\x1b");
        // Status 1 is how a drawing session ends normally here, not a sign of failure.
        ASSERT_EQ(start.run.exit_status, 1);
        ASSERT_TRUE(start.snapshot);
        start_screen = new RgbImage(*start.snapshot);
    }
    // If the setup stopped at an assertion, the pointer is still null and the delete does nothing.
    static void TearDownTestSuite() { delete start_screen; }

    // The start screen with the first line drawn: the one that every key draws first.
    static RgbImage start_with_first_line(Rgb colour)
    {
        RgbImage image = *start_screen;
        draw_expected_line(image, position_after_dot(), pen_start, colour);
        return image;
    }

    static RgbImage* start_screen;
};

RgbImage* ProgramTest::start_screen = nullptr;

}  // namespace

TEST_F(ProgramTest, StartScreenShowsTitleLegendInstructionAndPrompt)
{
    const RgbImage& image = *start_screen;
    // The title: cyan over red, the red left as a shadow above and to the right.
    const IntRect title{422, 420, 640, 470};
    EXPECT_EQ(colours_in(image, title), (std::set{as_tuple(cyan), as_tuple(red)}));
    bool shadow_right = false, shadow_above = false;
    // The loop stops one column short of the right edge because each pixel is compared with its
    // neighbour at x + 1. One match anywhere in the title is enough for each flag.
    for (int y = title.top; y < title.bottom; ++y)
        for (int x = title.left; x < title.right - 1; ++x) {
            if (image.at(x, y) == cyan && image.at(x + 1, y) == red) shadow_right = true;
            if (y > 0 && image.at(x, y) == cyan && image.at(x, y - 1) == red) shadow_above = true;
        }
    EXPECT_TRUE(shadow_right);
    EXPECT_TRUE(shadow_above);
    // The strip just left of the title stays black, which fixes where the title may begin.
    EXPECT_EQ(colours_in(image, {344, 420, 422, 470}), (std::set<std::tuple<int, int, int>>{}));

    // The legend: each row in the colour its key picks, "*" in white.
    const int legend_colours[] = {15, 1, 2, 3, 4, 5, 6, 7, 14, 9, 15};
    // Eleven bands of 30 lines: row 0 covers y 85 to 114 and row 10 covers 385 to 414. Each band
    // must hold its own colour alone, so a row drawn too high or too low shows up in its
    // neighbour.
    for (int row = 0; row < 11; ++row) {
        const int y = 85 + 30 * row;
        EXPECT_EQ(colours_in(image, {0, y, 40, y + 30}),
                  (std::set{as_tuple(ega_default_palette[legend_colours[row]])}))
            << "legend row " << row;
    }

    EXPECT_TRUE(text_shows(image, 1, 1, instruction));
    EXPECT_TRUE(text_shows(image, 4, 28, prompt));
    EXPECT_TRUE(cell_shows(image, 1, 29, ' '));

    // Against the reviewed picture, so that any change of a pixel is seen.
    const std::optional<RgbImage> reviewed = read_png(std::string(KORVESTAN_SOURCE_DIR) + "/tests/data/start-screen.png");
    ASSERT_TRUE(reviewed) << "tests/data/start-screen.png";
    EXPECT_TRUE(images_match(image, *reviewed, "start-screen"));
}

// Each scenario states its result as drawing on a copy of the start screen, and the whole picture
// is compared, so a pixel drawn where none is expected fails as well.
TEST_F(ProgramTest, KeyScripts)
{
    const IntPoint from_dot = position_after_dot();
    const struct {
        const char* name;
        // Scripts holding a zero byte are built with an explicit length, such as 3 for "\0M\x1b".
        // Made from the plain literal, the string would end at the zero and be empty.
        std::string keys;
        std::function<void(RgbImage&)> draw;  // applied to the start screen
    } scenarios[] = {
        {"an arrow as two codes moves one pixel", std::string("\0M\x1b", 3),
         [&](RgbImage& e) { draw_expected_line(e, from_dot, pen_start, white); e.at(320, 239) = white; }},
        {"capital letters move like arrows", "HMPK" "\x1b",
         [&](RgbImage& e) {
             // H moves the pen before the first line is drawn, so that line ends at (319, 238) and
             // not at the start point. M, P and K then plot (320, 238), (320, 239) and (319, 239).
             draw_expected_line(e, from_dot, {319, 238}, white);
             e.at(320, 238) = e.at(320, 239) = e.at(319, 239) = white;
         }},
        {"lower-case letters only re-plot the pen", "hmpk\x1b",
         [&](RgbImage& e) { draw_expected_line(e, from_dot, pen_start, white); }},
        {"a colour key re-plots the pen in its colour", "4M\x1b",
         [&](RgbImage& e) {
             // The colour key is itself the first key, so it draws the first line, already in its
             // colour and with the pen unmoved. M then plots one pixel to the right.
             draw_expected_line(e, from_dot, pen_start, ega_default_palette[4]);
             e.at(320, 239) = ega_default_palette[4];
         }},
        {"8 gives yellow", "8\x1b", [&](RgbImage& e) { draw_expected_line(e, from_dot, pen_start, ega_default_palette[14]); }},
        {"0 gives white", "20\x1b",
         [&](RgbImage& e) {
             // The 2 draws the whole first line. The 0 then plots the pen again where it stands,
             // so just the line's last pixel turns white.
             draw_expected_line(e, from_dot, pen_start, ega_default_palette[2]);
             e.at(319, 239) = white;
         }},
        {"* erases", "MMM*KKK\x1b",
         [&](RgbImage& e) {
             // The three M's reach x = 322, "*" blackens that pixel and the three K's blacken 321,
             // 320 and 319. Black has to be drawn after the white line, since it also removes that
             // line's end.
             draw_expected_line(e, from_dot, {320, 239}, white);
             draw_expected_line(e, pen_start, {322, 239}, black);
         }},
        {"Esc as the second code ends the program", std::string("\0\x1bMMMM", 6),
         [&](RgbImage& e) { draw_expected_line(e, from_dot, pen_start, white); }},
        {"keys after Esc are left unread", "M\x1bMMMM",
         [&](RgbImage& e) { draw_expected_line(e, from_dot, {320, 239}, white); }},
        {"end of input acts as Esc", "MM",
         [&](RgbImage& e) {
             draw_expected_line(e, from_dot, {320, 239}, white);
             e.at(321, 239) = white;
         }},
        {"a pen off the screen draws only what is visible",
         std::string(330, 'K') + "1" + std::string(20, 'M') + "\x1b",
         [&](RgbImage& e) {
             // 330 steps left from 319 end at x = -11, having painted 318 down to 0. The 1 changes
             // the colour out of sight, and 20 steps right cover -10 to 9, of which 0 to 9 show.
             draw_expected_line(e, from_dot, {318, 239}, white);
             draw_expected_line(e, {318, 239}, {0, 239}, white);
             draw_expected_line(e, {0, 239}, {9, 239}, ega_default_palette[1]);
         }},
        {"off the top and back", std::string(250, 'H') + "2" + std::string(15, 'P') + "\x1b",
         [&](RgbImage& e) {
             draw_expected_line(e, from_dot, {319, 238}, white);
             draw_expected_line(e, {319, 238}, {319, 0}, white);
             draw_expected_line(e, {319, 0}, {319, 4}, ega_default_palette[2]);
         }},
        {"the pen wraps at the ends of the 16-bit range", "4" + std::string(319 + 32769, 'K') + "\x1b",
         [&](RgbImage& e) {
             // 319 steps reach x = 0 and 32768 more reach -32768, which leaves one step of the
             // script for the wrap itself.
             draw_expected_line(e, from_dot, pen_start, ega_default_palette[4]);
             // From -32768 one more step left lands on 32767: that line crosses the whole screen.
             draw_expected_line(e, {0, 239}, {639, 239}, ega_default_palette[4]);
         }},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        Outcome outcome = run_with_keys(s.keys);
        EXPECT_EQ(outcome.run.exit_status, 1);
        EXPECT_EQ(outcome.run.standard_output, "");
        ASSERT_TRUE(outcome.snapshot);
        // A fresh copy for each scenario, so that one scenario's lines don't reach the next.
        RgbImage expected = *start_screen;
        s.draw(expected);
        std::string file_name = s.name;
        // Spaces and asterisks don't suit a file name: "* erases" becomes "--erases".
        for (char& c : file_name) if (c == ' ' || c == '*') c = '-';
        EXPECT_TRUE(images_match(*outcome.snapshot, expected, file_name));
    }
}

// One copy of the program serves every case. The working folder and the environment alone decide
// which failure it meets.
TEST(ProgramFailure, GraphicsFailuresAreReportedInTextMode)
{
    const std::string no_driver = make_scratch_folder("no-driver");
    const std::string lone_program = program_without_data_files(no_driver);
    const std::string damaged = make_scratch_folder("damaged-driver");
    // The file exists but holds the wrong contents, which must give a different message from a
    // file that is absent.
    std::ofstream(damaged + "/EGAVGA.BGI") << "not a driver";
    const struct {
        const char* name;
        std::string folder;
        std::vector<std::pair<std::string, std::string>> environment;
        // Removing the display variables as well as the video setting leaves the last case no
        // screen to open, although its folder does hold the driver.
        std::vector<std::string> unset;
        const char* message;
    } cases[] = {
        {"missing driver", no_driver, {{"KORVESTAN_VIDEO", "offscreen"}}, {},
         "Device driver file not found (EGAVGA.BGI)"},
        {"damaged driver", damaged, {{"KORVESTAN_VIDEO", "offscreen"}}, {}, "Invalid device driver file (EGAVGA.BGI)"},
        {"no display", build_folder(), {}, {"KORVESTAN_VIDEO", "DISPLAY", "WAYLAND_DISPLAY"},
         "Graphics hardware not detected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = c.folder + "/shot.png";
        // Filled by position, so these values have to follow the order of ProgramSetup's fields.
        // The snapshot variable is then added to this copy and not to the table.
        ProgramSetup setup{{}, c.folder, c.environment, c.unset};
        setup.environment.push_back({"KORVESTAN_SNAPSHOT", snapshot});
        ProgramRun run = run_program_at(lone_program, "x", setup);
        EXPECT_EQ(run.exit_status, 1);
        // The whole output is compared, so nothing may follow the colon, not even a newline.
        EXPECT_EQ(run.standard_output, std::string("Graphics error: ") + c.message + "\nPress any key to halt:");
        EXPECT_FALSE(std::filesystem::exists(snapshot));
    }
}

TEST(ProgramFailure, MissingFontGivesThe8x8FontAndTheFirstLineStartsAt1x1)
{
    const std::string folder = make_scratch_folder("no-font");
    // The driver is copied and the font is not, so graphics can start and the font alone is
    // missing.
    std::filesystem::copy_file(build_folder() + "/EGAVGA.BGI", folder + "/EGAVGA.BGI");
    Outcome outcome = run_with_keys("5\x1b", folder, program_without_data_files(folder));
    EXPECT_EQ(outcome.run.exit_status, 1);
    EXPECT_EQ(outcome.run.standard_output, "");
    // Falling back to the other font is silent: neither stream carries a message.
    EXPECT_EQ(outcome.run.standard_error, "");
    ASSERT_TRUE(outcome.snapshot);
    const RgbImage& image = *outcome.snapshot;
    // The first line runs from (1, 1), where the 8 x 8 "." left the position.
    const Rgb magenta = ega_default_palette[5];
    // Checks the two ends of the line. The 5 typed first gives it its colour.
    EXPECT_EQ(image.at(1, 1), magenta);
    EXPECT_EQ(image.at(319, 239), magenta);
    // The title in 8 x 8 letters at the same place: 9 letters, 72 pixels wide.
    EXPECT_EQ(colours_in(image, {430, 427, 640, 437}), (std::set{as_tuple(cyan), as_tuple(red)}));
    // Nine letters of 8 pixels end before x = 496, so the area to the right stays black over the
    // full height of the larger title.
    EXPECT_EQ(colours_in(image, {496, 420, 640, 470}), (std::set<std::tuple<int, int, int>>{}));
    EXPECT_TRUE(text_shows(image, 4, 28, prompt));
}

// The platform answers the command line before the program starts; the program
// itself never sees one, and nothing of it opens a screen.
TEST(CommandLine, HelpAndVersionAnswerAndAnyOtherArgumentIsRefused)
{
    // Shared by the cases where "foo" follows an argument that could stand alone: the message
    // names the extra argument, not the first one.
    const std::string refused_foo = "korvestan: unknown argument 'foo'; try 'korvestan --help'\n";
    const struct {
        const char* name;
        // In the 8-bit case the literal is split after \x9b because a hex escape takes in every
        // hex digit behind it, and "31" would otherwise become part of the code.
        std::vector<std::string> arguments;
        // 0 when the question is answered, 2 when the command line is refused.
        int status;
        std::string output;  // the start of standard output
        std::string error;
    } cases[] = {
        {"help", {"--help"}, 0, "Usage: korvestan [-h | --help | --version]\n       korvestan DRAWING\n", ""},
        {"help's short form", {"-h"}, 0, "Usage: korvestan [-h | --help | --version]\n       korvestan DRAWING\n", ""},
        {"version", {"--version"}, 0, "korvestan " KORVESTAN_VERSION "\n", ""},
        {"another short option", {"-v"}, 2, "", "korvestan: unknown argument '-v'; try 'korvestan --help'\n"},
        {"-h with more after it", {"-h", "foo"}, 2, "", refused_foo},
        {"a drawing with more after it", {"x.korvestan", "foo"}, 2, "", refused_foo},
        {"an unknown option", {"--foo"}, 2, "", "korvestan: unknown argument '--foo'; try 'korvestan --help'\n"},
        {"a time-lapse without its GIF", {"--time-lapse", "x.korvestan"}, 2, "",
         "korvestan: --time-lapse takes a drawing and a GIF file; try 'korvestan --help'\n"},
        {"a thumbnail of no size", {"--thumbnail", "x.korvestan", "x.png", "0"}, 2, "",
         "korvestan: the size '0' is not a number of pixels; try 'korvestan --help'\n"},
        {"an empty argument", {""}, 2, "", "korvestan: unknown argument ''; try 'korvestan --help'\n"},
        {"help with more after it", {"--help", "foo"}, 2, "", refused_foo},
        {"escape codes are shown, not sent", {"-\x1b]2;x\x07"}, 2, "",
         "korvestan: unknown argument '-\\x1b]2;x\\x07'; try 'korvestan --help'\n"},
        {"an 8-bit control code is shown, not sent", {"-a\x9b" "31mb"}, 2, "",
         "korvestan: unknown argument '-a\\x9b31mb'; try 'korvestan --help'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSetup setup;
        setup.arguments = c.arguments;
        setup.environment = {{"KORVESTAN_VIDEO", "offscreen"}};
        const ProgramRun run = run_program("x", setup);
        EXPECT_EQ(run.exit_status, c.status);
        // Just the beginning is compared, since the help goes on after it. Output shorter than the
        // expected text still fails, because substr then returns less.
        EXPECT_EQ(run.standard_output.substr(0, c.output.size()), c.output);
        // An empty beginning matches any output, so the refused cases need this check that nothing
        // was printed.
        if (c.output.empty()) {
            EXPECT_EQ(run.standard_output, "");
        }
        EXPECT_EQ(run.standard_error, c.error);
    }
}

TEST(CommandLine, HelpTellsTheKeysTheSettingsAndWhereSavesGo)
{
    ProgramSetup setup;
    setup.arguments = {"--help"};
    const std::string help = run_program("", setup).standard_output;
    for (const char* part : {"Esc", "Ctrl+F5", "Alt+Enter", "KORVESTAN_VIDEO", "KORVESTAN_SNAPSHOT",
                             "KORVESTAN_RECORD", "korvestan-NNN.png", "~/Pictures"})
        EXPECT_NE(help.find(part), std::string::npos) << part << " is not in:\n" << help;
    // Every line fits a terminal of 80 columns (the help is ASCII: a byte a column).
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        // On a last line without a newline, end is npos. The count is then huge and substr cuts it
        // off at the end of the text.
        const std::string line = help.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        // Rejects tabs and other control codes. A byte above 0x7f fails whether char is signed or
        // not: it is either below ' ' or not below 0x7f.
        for (const char c : line) EXPECT_TRUE(c >= ' ' && c < 0x7f) << line;
        // npos + 1 would wrap to 0 and start the loop over for good, so the last line sets start
        // to the size instead.
        start = end == std::string::npos ? help.size() : end + 1;
    }
}
