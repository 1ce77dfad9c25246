#include "console.h"
#include "graphics.h"
#include "korvestan.h"

using console::printf;

namespace {

struct LegendRow {
    const char* text;
    int colour;
    int y;
};

// Each digit in the colour its key picks; "*" in white though it picks black.
constexpr LegendRow legend[] = {
    {"0", 15, 85},  {"1", 1, 115}, {"2", 2, 145}, {"3", 3, 175}, {"4", 4, 205},  {"5", 5, 235},
    {"6", 6, 265},  {"7", 7, 295}, {"8", 14, 325}, {"9", 9, 355}, {"*", 15, 385},
};

}  // namespace

void UserInst()
{
    printf(" Press the arrow keys to draw & number keys to change color.");
    for (const LegendRow& row : legend) {
        setcolor(row.colour);
        outtextxy(2, row.y, row.text);
    }
    // The last text drawn: where it leaves the drawing position, the first line starts.
    outtextxy(1, 1, ".");
}
