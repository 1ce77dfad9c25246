#include "console.h"
#include "graphics.h"
#include "korvestan.h"

using console::exit;
using console::getch;
using console::gotoxy;
using console::printf;

namespace {

constexpr int EscKey = 27;

enum class Effect { Up, Right, Down, Left, Colour };

struct KeyRow {
    int code;
    Effect effect;
    int colour;
};

// Tested in this order; a code matches at most one row. The arrow keys' second
// codes are the capitals H, M, P and K, so those letters move the pen too.
constexpr KeyRow keys[] = {
    {72, Effect::Up, 0},      {77, Effect::Right, 0},   {80, Effect::Down, 0},    {75, Effect::Left, 0},
    {48, Effect::Colour, 15}, {49, Effect::Colour, 1},  {50, Effect::Colour, 2},  {51, Effect::Colour, 3},
    {52, Effect::Colour, 4},  {53, Effect::Colour, 5},  {54, Effect::Colour, 6},  {55, Effect::Colour, 7},
    {56, Effect::Colour, 14}, {57, Effect::Colour, 9},  {42, Effect::Colour, 0},
};

}  // namespace

void Pause()
{
    gotoxy(4, 28);
    printf("Esc aborts, Press any key to continue...\n ");
    int key = getch();
    if (key == EscKey) {
        closegraph();
        exit(1);
    }
    Korvestan(key);
}

void Korvestan(int key)
{
    // 16-bit arithmetic: one step past either end of the range wraps to the other.
    for (const KeyRow& row : keys) {
        if (row.code != key) continue;
        switch (row.effect) {
        case Effect::Up: Ypos = static_cast<std::int16_t>(Ypos - 1); break;
        case Effect::Right: Xpos = static_cast<std::int16_t>(Xpos + 1); break;
        case Effect::Down: Ypos = static_cast<std::int16_t>(Ypos + 1); break;
        case Effect::Left: Xpos = static_cast<std::int16_t>(Xpos - 1); break;
        case Effect::Colour: setcolor(row.colour); break;
        }
        break;
    }
    // Every key draws: with the pen unmoved this sets the one pixel under it.
    lineto(Xpos, Ypos);
}
