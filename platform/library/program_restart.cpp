/*
 * Holds the switch that permits restarts and unwinds to main by exception or, under Emscripten, by
 * long jump.
 */
#include "library/program_restart.h"

#include "library/drawing_session.h"
#include "library/session.h"

namespace korvestan {

namespace {
bool allowed = false;
}

void allow_restarts() { allowed = true; }

bool restarts_allowed() { return allowed; }

#ifdef __EMSCRIPTEN__
std::jmp_buf& restart_point()
{
    static std::jmp_buf point;
    return point;
}

// The 1 becomes setjmp's result in main, so its nonzero branch readies the library before calling
// the program again.
void restart_program() { std::longjmp(restart_point(), 1); }
#else
void restart_program() { throw ProgramRestart{}; }
#endif

void ready_library_for_restart()
{
    keep_device_for_restart();
    replay_for_restart();
}

}  // namespace korvestan
