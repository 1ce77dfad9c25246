#pragma once

#ifdef __EMSCRIPTEN__
#include <csetjmp>
#endif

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

// Leaves getch for the platform's entry. Callers have made the library ready first,
// and hold nothing that needs cleaning up: in the browser the way back is a long jump
// to the entry's restart_point(), which runs no destructor on the way (C++ exceptions
// would cost the page's download some 13 KB of their support, gzipped).
[[noreturn]] void restart_program();
#ifdef __EMSCRIPTEN__
std::jmp_buf& restart_point();
#endif

// The entry's part: the library as just opened, with the device kept open and the
// codes that remain to be given again; then the program is called again.
void ready_library_for_restart();

}  // namespace korvestan
