#pragma once

// The console: text output, the text cursor, single keys and process exit.
// While the graphics screen is open, text lands in its 80 x 30 character grid;
// otherwise it goes to standard output, written at once.
//
// These share their names with the C library's; include this header instead of
// <cstdio>/<cstdlib> and bring the names in with using-declarations.
namespace console {

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 1-based column and row; a position outside the grid leaves the cursor alone.
void gotoxy(int column, int row);
// One key code, 0 to 255, without echo. A key without a character gives 0 and then
// its scan code on the next call. End of input gives Esc (27).
int getch();
// Writes out what is pending, restores what the platform changed, and ends the process.
[[noreturn]] void exit(int status);

}  // namespace console
