#pragma once

// The graphics library: a 640 x 480, 16-colour screen shown by a display device.
// Every operation reports failure through graphresult, never by throwing.

// driver 0 asks for detection, which picks driver 9, mode 2 (640 x 480, 16 colours).
// The driver and font files are read from `path_to_driver`; empty means the current folder.
void initgraph(int* graph_driver, int* graph_mode, const char* path_to_driver);
// The last result code, which this call resets to 0.
int graphresult();
const char* grapherrormsg(int error_code);

int getmaxx();
int getmaxy();
int getmaxcolor();

void setcolor(int colour);
void cleardevice();
void settextstyle(int font, int direction, int char_size);
void outtextxy(int x, int y, const char* text);
void lineto(int x, int y);

// Writes the snapshot if one is asked for, closes the device and frees the screen.
void closegraph();
