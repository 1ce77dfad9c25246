#include <gtest/gtest.h>

#include <cstring>

#include "core/bitmap_fonts.h"
#include "core/text_grid.h"

using namespace korvestan;

namespace {

constexpr const char* prompt = "Esc aborts, Press any key to continue...\n ";

// Whether the 8 x 16 cell at (column, row) shows `c` in light grey on black.
bool cell_shows(const Screen& screen, int column, int row, unsigned char c)
{
    for (int line = 0; line < 16; ++line) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool ink = font_8x16[c][line] & (0x80 >> bit);
            const int x = (column - 1) * 8 + bit, y = (row - 1) * 16 + line;
            if (screen.pixel(x, y) != (ink ? TextGrid::ink : TextGrid::paper)) return false;
        }
    }
    return true;
}

class TextGridTest : public ::testing::Test {
protected:
    TextGridTest() { screen.clear(5); }  // a background that is neither ink nor paper
    Screen screen;
    TextGrid grid;
};

}  // namespace

TEST_F(TextGridTest, PromptFillsItsCellsAndLeavesTheCursorInRow29)
{
    grid.move_to(4, 28);
    grid.write(screen, prompt);
    const char* text = "Esc aborts, Press any key to continue...";
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(cell_shows(screen, 4 + i, 28, text[i])) << "column " << 4 + i;
    EXPECT_TRUE(cell_shows(screen, 1, 29, ' '));
    EXPECT_EQ(grid.column(), 2);
    EXPECT_EQ(grid.row(), 29);
    // Cells the text did not reach keep what was there.
    EXPECT_EQ(screen.pixel(3 * 8 - 1, 27 * 16), 5);
    EXPECT_EQ(screen.pixel(43 * 8, 27 * 16), 5);
    EXPECT_EQ(screen.pixel(8, 28 * 16), 5);
}

TEST_F(TextGridTest, ReprintingInPlaceNeitherScrollsNorMarksAnythingChanged)
{
    grid.move_to(4, 28);
    grid.write(screen, prompt);
    Screen before = screen;
    screen.take_changed_area();
    grid.move_to(4, 28);
    grid.write(screen, prompt);
    EXPECT_EQ(std::memcmp(before.row(0), screen.row(0), Screen::width * Screen::height), 0);
    EXPECT_TRUE(screen.changed_area().is_empty());
}

// Each pass prints the prompt again; whatever a line drew over it since, in any cell and
// on any pass, is put back, and only that cell is marked changed.
TEST_F(TextGridTest, AReprintedPromptRepairsWhateverWasDrawnOverIt)
{
    const struct {
        int x, y;
    } damage[] = {{3 * 8, 27 * 16}, {24 * 8 + 3, 27 * 16 + 7}, {43 * 8 - 1, 28 * 16 - 1}, {0, 28 * 16 + 15}};
    for (int pass = 0; pass < 4; ++pass) {
        for (const auto& d : damage) {
            SCOPED_TRACE("pass " + std::to_string(pass) + " at " + std::to_string(d.x) + "," + std::to_string(d.y));
            grid.move_to(4, 28);
            grid.write(screen, prompt);
            const Screen before = screen;
            screen.set_pixel(d.x, d.y, 12);
            screen.take_changed_area();
            grid.move_to(4, 28);
            grid.write(screen, prompt);
            EXPECT_EQ(std::memcmp(before.row(0), screen.row(0), Screen::width * Screen::height), 0);
            const IntRect cell{d.x / 8 * 8, d.y / 16 * 16, d.x / 8 * 8 + 8, d.y / 16 * 16 + 16};
            EXPECT_EQ(screen.changed_area(), cell);
            EXPECT_EQ(grid.column(), 2);
            EXPECT_EQ(grid.row(), 29);
        }
    }
}

TEST_F(TextGridTest, PositionsOutsideTheGridAreIgnored)
{
    grid.move_to(10, 5);
    const struct {
        int column, row;
    } outside[] = {{0, 1}, {1, 0}, {81, 1}, {1, 31}, {-4, -28}, {100000, 3}};
    for (const auto& p : outside) {
        grid.move_to(p.column, p.row);
        EXPECT_EQ(grid.column(), 10);
        EXPECT_EQ(grid.row(), 5);
    }
    grid.move_to(80, 30);
    EXPECT_EQ(grid.column(), 80);
    EXPECT_EQ(grid.row(), 30);
}

TEST_F(TextGridTest, TextPastColumn80WrapsToTheNextRow)
{
    grid.move_to(79, 3);
    grid.write(screen, "abc");
    EXPECT_TRUE(cell_shows(screen, 79, 3, 'a'));
    EXPECT_TRUE(cell_shows(screen, 80, 3, 'b'));
    EXPECT_TRUE(cell_shows(screen, 1, 4, 'c'));
    EXPECT_EQ(grid.column(), 2);
    EXPECT_EQ(grid.row(), 4);
}

TEST_F(TextGridTest, LineFeedOnTheLastRowScrollsTheScreenUpOneRow)
{
    grid.move_to(1, 2);
    grid.write(screen, "top");
    grid.move_to(1, 30);
    grid.write(screen, "x\ny");
    EXPECT_TRUE(cell_shows(screen, 1, 1, 't'));   // row 2 moved to row 1
    EXPECT_TRUE(cell_shows(screen, 1, 29, 'x'));  // the last row moved up
    EXPECT_TRUE(cell_shows(screen, 1, 30, 'y'));  // written on the new, blank last row
    EXPECT_EQ(screen.pixel(100, 30 * 16 - 1), TextGrid::paper);
    EXPECT_EQ(grid.row(), 30);
    EXPECT_EQ(grid.column(), 2);
}

// Text written again where it was, over pixels nothing has touched since, changes
// nothing; that holds only for text that did not scroll, and only from the same place.
TEST_F(TextGridTest, TextWrittenAgainScrollsAgainAndElsewhereDrawsAgain)
{
    grid.move_to(1, 30);
    grid.write(screen, "x\ny");
    grid.move_to(1, 30);
    grid.write(screen, "x\ny");
    EXPECT_TRUE(cell_shows(screen, 1, 28, 'x'));  // the first x, moved up twice
    EXPECT_TRUE(cell_shows(screen, 1, 29, 'x'));  // the second, over the first y, moved up once
    EXPECT_TRUE(cell_shows(screen, 1, 30, 'y'));
    EXPECT_EQ(grid.row(), 30);

    grid.move_to(4, 10);
    grid.write(screen, "same");
    grid.move_to(4, 12);
    grid.write(screen, "same");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(cell_shows(screen, 4 + i, 12, "same"[i])) << "column " << 4 + i;
    EXPECT_EQ(grid.column(), 8);
    EXPECT_EQ(grid.row(), 12);
}
