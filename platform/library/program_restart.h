#pragma once

namespace korvestan {

// Undo runs the program again from its start, on the same open screen, with one key
// fewer. getch asks for that deep inside the program; the platform's entry
// (program_entry.cpp), which calls the program's own main, takes it and calls it again.

// What getch throws to get back to the entry; nothing else catches it.
struct ProgramRestart {};

// Said by the platform's entry before it calls the program; without it (a test that
// drives the program's functions itself) nothing can take a restart, and undo does nothing.
void allow_restarts();
bool restarts_allowed();

// Leaves getch for the platform's entry. Callers have made the library ready first.
[[noreturn]] void restart_program();

// The entry's part: the library as just opened, with the device kept open and the
// codes that remain to be given again; then the program is called again.
void ready_library_for_restart();

}  // namespace korvestan
