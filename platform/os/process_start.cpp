// What every program on the library needs before any other code of its own runs.
#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <new>
#include <typeinfo>
#include <unistd.h>

#include "os/termination.h"

namespace {

// A descriptor 0, 1 or 2 left closed by whoever started us would be handed to the
// next file opened (a data file, the display connection), and error texts or a
// snapshot would then be written into it. /dev/null fills each gap first; opening
// in order 0, 1, 2 makes each open land on the number that was free.
void fill_closed_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// An exception nobody catches would abort (status 134, perhaps a core file) with the
// terminal in key mode. It ends the program as everything else does instead: with
// the terminal given back, a word why and status 1. Nothing here may allocate.
[[noreturn]] void end_without_abort()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    // No exception at all: the runtime had no memory left even for the one it was to throw.
    const bool memory = !type || *type == typeid(std::bad_alloc) || *type == typeid(std::bad_array_new_length);
    korvestan::end_at_once(memory ? "korvestan: not enough memory; the program ends\n"
                                  : "korvestan: an internal error ends the program\n");
}

}  // namespace

// Runs before the program's own static objects (priority 101 is the first one free
// for programs), so nothing opens a file before the gaps are filled. Linked into every
// program that uses the library by an --undefined of this name (see CMakeLists.txt).
extern "C" __attribute__((constructor(101))) void korvestan_process_start()
{
    fill_closed_standard_descriptors();
    // A reader that goes away, or a file size limit, must make a write fail with an
    // error the program reports, not end the program with the drawing unsaved.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // From the first moment, also in text mode before any screen opens.
    korvestan::catch_termination_signals();
    std::set_terminate(end_without_abort);
}
