#pragma once

#include <cstdint>

// The program's whole state: the screen's extents and the pen, 16-bit as they were.
extern std::int16_t MaxX, MaxY;
extern std::int16_t MidX, MidY;
extern std::int16_t Xpos, Ypos;

void MainWindow();     // opens the graphics screen and draws the title
void UserInst();       // the instruction line and the colour legend
void Pause();          // one pass of the key loop
void Korvestan(int key);  // applies one key and draws to the pen
