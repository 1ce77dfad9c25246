#include "console.h"
#include "graphics.h"
#include "korvestan.h"

using console::exit;
using console::getch;
using console::printf;

std::int16_t MaxX, MaxY;
std::int16_t MidX, MidY;
std::int16_t Xpos, Ypos;

void MainWindow()
{
    int driver = 0;  // detect the hardware
    int mode;
    initgraph(&driver, &mode, "");
    int result = graphresult();
    if (result != 0) {
        printf("Graphics error: %s\n", grapherrormsg(result));
        printf("Press any key to halt:");
        getch();
        exit(1);
    }
    // The pen starts at the centre, which needs the screen's extents, so it is set
    // only now. The drawing position stays where the library has it.
    MaxX = static_cast<std::int16_t>(getmaxx());
    MaxY = static_cast<std::int16_t>(getmaxy());
    MidX = static_cast<std::int16_t>(MaxX / 2);
    MidY = static_cast<std::int16_t>(MaxY / 2);
    Xpos = MidX;
    Ypos = MidY;

    cleardevice();
    setcolor(4);
    settextstyle(1, 0, 4);
    outtextxy(423, 427, "KORVESTAN");
    // Drawn over the red copy one pixel down and left, which leaves red as a shadow.
    setcolor(3);
    outtextxy(422, 428, "KORVESTAN");
}
