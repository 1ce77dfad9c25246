#include "os/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvestan {

namespace {

// What the user is told instead of "No such device or address".
constexpr const char* no_reader = "nothing is reading from it";

std::string reason(int error_number) { return error_number == ENXIO ? no_reader : std::strerror(error_number); }

bool write_all(int fd, std::span<const std::uint8_t> bytes, std::string& error)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // SIGPIPE and SIGXFSZ are ignored from start-up, so these come back as errors.
            error = n == 0 ? "nothing was written" : reason(errno);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A device, FIFO or terminal: it cannot be replaced, only written to as it is.
WriteOutcome write_in_place(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error)
{
    // Non-blocking so that a FIFO without a reader fails here instead of waiting;
    // once open, the writes may wait for the reader as writes to it always do.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = reason(errno);
        return WriteOutcome::failed;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool written = write_all(fd, bytes, error);
    if (::close(fd) != 0 && written) {
        error = reason(errno);
        written = false;
    }
    return written ? WriteOutcome::written : WriteOutcome::failed;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t mode_for_new_files()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Moves the finished temporary file to `target`; with keep, never over an existing name.
WriteOutcome move_into_place(const std::string& temporary, const std::string& target, ExistingFile existing,
                             std::string& error)
{
    if (existing == ExistingFile::replace) {
        if (::rename(temporary.c_str(), target.c_str()) == 0) return WriteOutcome::written;
        error = reason(errno);
        return WriteOutcome::failed;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return WriteOutcome::written;
    if (errno == EEXIST) return WriteOutcome::name_taken;
    if (errno != EINVAL && errno != ENOSYS) {
        error = reason(errno);
        return WriteOutcome::failed;
    }
#endif
    // A hard link, like an exclusive rename, fails on a name that exists.
    if (::link(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return WriteOutcome::written;
    }
    if (errno == EEXIST) return WriteOutcome::name_taken;
    error = reason(errno);
    return WriteOutcome::failed;
}

WriteOutcome write_through_temporary(const std::string& target, mode_t mode, std::span<const std::uint8_t> bytes,
                                     ExistingFile existing, std::string& error)
{
    const std::string folder = folder_of(target);
    std::string temporary = folder + "/." + name_of(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason(errno);
        return WriteOutcome::failed;
    }
    // The old file's permissions, or those a new file gets; mkostemp's own 0600 is the
    // safe fallback should this fail.
    (void)::fchmod(fd, mode);
    bool written = write_all(fd, bytes, error);
    // On disk before the rename, so that a crash leaves the old file or the new, never half.
    if (written && ::fsync(fd) != 0) {
        error = reason(errno);
        written = false;
    }
    if (::close(fd) != 0 && written) {
        error = reason(errno);
        written = false;
    }
    WriteOutcome outcome = written ? move_into_place(temporary, target, existing, error) : WriteOutcome::failed;
    if (outcome != WriteOutcome::written) {
        ::unlink(temporary.c_str());
        return outcome;
    }
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);  // the rename itself on disk; nothing is lost if this fails
        ::close(folder_fd);
    }
    return WriteOutcome::written;
}

}  // namespace

WriteOutcome write_file_safely(const std::string& path, std::span<const std::uint8_t> bytes, ExistingFile existing,
                               std::string& error)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            error = reason(errno);
            return WriteOutcome::failed;
        }
        return write_through_temporary(path, mode_for_new_files(), bytes, existing, error);
    }
    if (existing == ExistingFile::keep) return WriteOutcome::name_taken;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        error = errno == ENOENT ? "it is a symbolic link to nothing" : reason(errno);
        return WriteOutcome::failed;
    }
    if (S_ISDIR(target.st_mode)) {
        error = std::strerror(EISDIR);
        return WriteOutcome::failed;
    }
    if (!S_ISREG(target.st_mode)) return write_in_place(path, bytes, error);
    // A link stays a link: the file it leads to is the one replaced.
    std::string final_path = path;
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) {
            error = reason(errno);
            return WriteOutcome::failed;
        }
        final_path = resolved;
    }
    return write_through_temporary(final_path, target.st_mode & 07777, bytes, existing, error);
}

int open_for_appending(const std::string& path, std::string& error)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags);
    if (fd < 0) error = reason(errno);
    return fd;
}

}  // namespace korvestan
