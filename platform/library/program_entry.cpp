// The process's entry: the program's own main is built under another name
// (program/CMakeLists.txt) and called from here, as a C runtime calls main.
//
// This is the one place where control crosses the library's face other than by a
// return: undo restarts the program from inside getch, and the way back to the start
// is an exception, thrown by getch and caught only here. The program's frames hold
// nothing that needs cleaning up, and it never catches anything itself, so the
// exception passes through it untouched. In the browser the way back is a long jump
// instead (program_restart.h), which the page's build supports without C++ exceptions.
#include "library/program_restart.h"

int korvestan_program_main();

int main()
{
    korvestan::allow_restarts();
#ifdef __EMSCRIPTEN__
    // Each restart comes back here, the program's frames left behind.
    if (setjmp(korvestan::restart_point()) != 0) korvestan::ready_library_for_restart();
    return korvestan_program_main();
#else
    for (;;) {
        try {
            return korvestan_program_main();
        } catch (const korvestan::ProgramRestart&) {
            korvestan::ready_library_for_restart();
        }
    }
#endif
}
