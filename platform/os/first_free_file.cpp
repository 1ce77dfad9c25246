/*
 * Tries numbered names in turn until an exclusive create succeeds, then locks, fills and syncs the
 * new file before handing over its descriptor. A taken name moves the search to the next number;
 * another failure to create or fill ends it with an error.
 */
#include "os/first_free_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "os/descriptor.h"
#include "os/output_file.h"

namespace korvestan {

FirstFreeFile make_first_free_file(const std::function<std::string(int number)>& names,
                                   const std::function<bool(int fd, int& error)>& fill)
{
    FirstFreeFile made;
    for (int number = 1; number <= 999; ++number) {
        made.path = names(number);
        Descriptor file(::open(made.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.get() < 0 && errno == EEXIST) continue;
        if (file.get() < 0) {
            made.error = std::strerror(errno);
            return made;
        }
        // Against a second program adding to it.
        (void)::flock(file.get(), LOCK_EX | LOCK_NB);
        // Stays EIO when `fill` fails without setting it, so there is still a reason to report.
        int error = EIO;
        if (!fill(file.get(), error)) {
            // Half a file is nothing of the user's.
            ::unlink(made.path.c_str());
            made.error = std::strerror(error);
            return made;
        }
        sync_folder_of(made.path);
        // Released last, so that a failed fill closes the descriptor on return.
        made.fd = file.release();
        return made;
    }
    made.path.clear();
    made.all_taken = true;
    return made;
}

}  // namespace korvestan
