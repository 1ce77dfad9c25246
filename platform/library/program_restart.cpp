#include "library/program_restart.h"

#include "library/drawing_session.h"
#include "library/session.h"

namespace korvestan {

namespace {
bool allowed = false;
}

void allow_restarts() { allowed = true; }

bool restarts_allowed() { return allowed; }

void restart_program() { throw ProgramRestart{}; }

void ready_library_for_restart()
{
    keep_device_for_restart();
    replay_for_restart();
}

}  // namespace korvestan
