#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console.h"
#include "graphics.h"
#include "run_program.h"
#include "library/session.h"

using namespace korvestan;

namespace {

// Puts `bytes` on standard input, followed by its end, for the length of one test.
class ScriptedInput {
public:
    explicit ScriptedInput(const std::string& bytes)
    {
        saved_ = ::dup(STDIN_FILENO);
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    ~ScriptedInput()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

std::string keys_until_escape(int limit)
{
    std::string codes;
    for (int i = 0; i < limit; ++i) {
        const int code = console::getch();
        codes += static_cast<char>(code);
        if (code == 27) break;
    }
    return codes;
}

void open_offscreen_graphics()
{
    ::setenv("KORVESTAN_VIDEO", "offscreen", 1);
    ::unsetenv("KORVESTAN_SNAPSHOT");
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, korvestan::testing::build_folder().c_str());
    ASSERT_EQ(graphresult(), 0);
}

}  // namespace

TEST(Console, TextModeKeysComeOneByteACallThenEscapeAtTheEnd)
{
    ScriptedInput input(std::string("a\0H*\x03\xff", 6));
    EXPECT_EQ(keys_until_escape(10), std::string("a\0H*\x03\xff\x1b", 7));
    EXPECT_EQ(console::getch(), 27);  // and again, for as long as it is asked
}

TEST(Console, GraphicsModeKeysKeepTheirOrderAndOutliveTheScreen)
{
    // Typed ahead: an arrow as 0 and its scan code, a digit, Esc, then more keys.
    ScriptedInput input(std::string("\0H5\x1bxy", 6));
    open_offscreen_graphics();
    EXPECT_EQ(keys_until_escape(10), std::string("\0H5\x1b", 4));
    closegraph();
    // The keys after Esc are still there for text mode, then the end of input.
    EXPECT_EQ(keys_until_escape(10), "xy\x1b");
}

TEST(Console, GraphicsModeEndOfInputIsEscape)
{
    ScriptedInput input("");
    open_offscreen_graphics();
    EXPECT_EQ(console::getch(), 27);
    EXPECT_EQ(console::getch(), 27);
    closegraph();
}

TEST(Console, TextModeOutputGoesToStandardOutputAtOnce)
{
    ::testing::internal::CaptureStdout();
    console::printf("Graphics error: %s\n", "Device driver file not found (EGAVGA.BGI)");
    console::printf("Press any key to halt:");
    console::gotoxy(4, 28);  // no cursor codes in text mode
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Graphics error: Device driver file not found (EGAVGA.BGI)\nPress any key to halt:");
}

TEST(Console, AFailedWriteIsDroppedAndTheProgramGoesOn)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // nobody will read
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    console::printf("Press any key to halt:");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    SUCCEED();
}

TEST(Console, GraphicsModeOutputLandsInTheGridOnly)
{
    ScriptedInput input("");
    open_offscreen_graphics();
    ::testing::internal::CaptureStdout();
    const std::string long_text(300, 'w');  // longer than any fixed formatting buffer
    console::printf("%s|%d", long_text.c_str(), 7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const TextGrid& grid = graphics_session()->text_grid;
    EXPECT_EQ(grid.row(), 1 + 302 / 80);
    EXPECT_EQ(grid.column(), 1 + 302 % 80);
    closegraph();
}

TEST(ConsoleDeathTest, ExitEndsWithTheStatusAndClosesTheScreen)
{
    ScriptedInput input("");
    EXPECT_EXIT(
        {
            open_offscreen_graphics();
            console::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
}
