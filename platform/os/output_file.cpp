#include "os/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/drawing_format.h"
#include "core/escaped_text.h"
#include "os/descriptor.h"
#include "os/descriptor_path.h"
#include "os/termination.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

// The longest temporary name, ".korvestan-" and six letters.
constexpr std::size_t temporary_name_length = 17;

// The named temporary file of the write in progress, for a signal that ends the
// process meanwhile: the folder it is in (AT_FDCWD, or a descriptor of it) and its
// name there; empty when there is none. Only changed with termination signals held.
int unfinished_folder = AT_FDCWD;
char unfinished_temporary[PATH_MAX];

void note_temporary(int folder_fd, const std::string& name)
{
    if (name.size() >= sizeof unfinished_temporary) return;
    unfinished_folder = folder_fd;
    std::memcpy(unfinished_temporary, name.c_str(), name.size() + 1);
}

void forget_temporary() { unfinished_temporary[0] = '\0'; }

// What the user is told instead of "No such device or address".
constexpr const char* no_reader = "nothing is reading from it";

std::string reason(int error_number) { return error_number == ENXIO ? no_reader : std::strerror(error_number); }

// The names in a folder on the disk, such as a file's just made; nothing is lost if
// this fails.
void sync_folder(int at, const std::string& path)
{
    const Descriptor folder(::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

struct GuardedFile {
    dev_t device;
    ino_t inode;
    std::string name;
};

std::vector<GuardedFile>& guarded_files()
{
    static std::vector<GuardedFile> files;
    return files;
}

// Whether the regular file open as `fd` (any way, O_PATH too) is a drawing that a
// program holds locked, as every program drawing on one does: the lock is tried on a
// description of the file's own, which holds it only for the moment of the try.
bool locked_drawing(int fd)
{
    char proc_path[32];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    const Descriptor file(::open(proc_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return false;
    if (::flock(file.get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return false;
    char start[drawing_magic.size()];
    return ::pread(file.get(), start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
           std::string_view(start, sizeof start) == drawing_magic;
}

// Why nothing may be written into the file open as `fd`; empty when it may.
std::string why_refused(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    for (const GuardedFile& file : guarded_files())
        if (file.device == info.st_dev && file.inode == info.st_ino)
            return "it is the drawing " + escaped_text(file.name) + " itself, which an output never replaces";
    if (locked_drawing(fd)) return "it is a drawing open in another program, which an output never replaces";
    return {};
}

// The folder a file is written in, and names in it as the system calls take them: by
// the folder's path where a temporary name fits after it, else through a descriptor
// of the folder, so that a target whose path is as long as the system allows is
// written as any other.
class Folder {
public:
    explicit Folder(std::string path) : path_(std::move(path)), fd_(opened_when_long(path_))
    {
        if (fd_.get() < 0 && !fits(path_)) error_ = errno;
    }

    int error() const { return error_; }
    int at() const { return fd_.get() >= 0 ? fd_.get() : AT_FDCWD; }
    std::string name(const std::string& name) const { return fd_.get() >= 0 ? name : path_ + "/" + name; }
    std::string itself() const { return fd_.get() >= 0 ? "." : path_; }

private:
    static bool fits(const std::string& path) { return path.size() + 1 + temporary_name_length < PATH_MAX; }
    static int opened_when_long(const std::string& path)
    {
        return fits(path) ? -1 : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

    std::string path_;
    Descriptor fd_;
    int error_ = 0;
};

// A short name that no one is likely to have taken, whatever the target's name.
std::string temporary_name()
{
    static std::uint64_t counter = 0;
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
               (static_cast<std::uint64_t>(::getpid()) << 12);
    }
    bits ^= ++counter * 0x9E3779B97F4A7C15u;
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = ".korvestan-";
    for (int i = 0; i < 6; ++i, bits /= 62) name += letters[bits % 62];
    return name;
}

bool write_whole(int fd, std::span<const std::uint8_t> bytes, std::string& error)
{
    const WriteAllResult result = write_all(fd, bytes, WhenFull::stop);
    if (result.written == bytes.size()) return true;
    // SIGPIPE and SIGXFSZ are ignored from start-up, so these come back as errors.
    error = result.error == 0 ? "nothing was written" : reason(result.error);
    return false;
}

// The bytes, their permissions and all on disk, so that a crash after the rename
// leaves the old file or the new, never half of one.
bool fill(int fd, mode_t mode, std::span<const std::uint8_t> bytes, std::string& error)
{
    // The old file's permissions, or those a new file gets; the temporary file's own
    // 0600 is the safe fallback should this fail.
    (void)::fchmod(fd, mode);
    if (!write_whole(fd, bytes, error)) return false;
    if (::fsync(fd) == 0) return true;
    error = reason(errno);
    return false;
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
    bool written = write_whole(fd, bytes, error);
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

// How far a write through a file without a name got.
enum class Unnamed { written, name_taken, failed, unavailable };

// Where the file system has them, the file is written without a name and given its
// name only when complete: whatever ends the process meanwhile, even SIGKILL, then
// leaves nothing behind.
int create_unnamed(const Folder& folder)
{
    return ::openat(folder.at(), folder.itself().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

bool unnamed_files_unavailable(int error_number)
{
    // Kernels and file systems without O_TMPFILE, or without /proc and the privilege
    // that stands in for it.
    return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL ||
           error_number == ENOENT || error_number == EPERM;
}

// Gives the unnamed file `fd` the name `name`, which must be free.
bool link_unnamed(int fd, const Folder& folder, const std::string& name)
{
    char proc_path[32];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc_path, folder.at(), folder.name(name).c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    return ::linkat(fd, "", folder.at(), folder.name(name).c_str(), AT_EMPTY_PATH) == 0;
}

Unnamed failed_with(int error_number, std::string& error)
{
    if (unnamed_files_unavailable(error_number)) return Unnamed::unavailable;
    error = reason(error_number);
    return Unnamed::failed;
}

Unnamed place_unnamed(int fd, const Folder& folder, const std::string& name, ExistingFile existing,
                      std::string& error)
{
    if (existing == ExistingFile::keep) {
        if (link_unnamed(fd, folder, name)) return Unnamed::written;
        return errno == EEXIST ? Unnamed::name_taken : failed_with(errno, error);
    }
    // A link never replaces a name: the file takes a short name of its own first and
    // then the target's by a rename, with termination signals waiting in between.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporary_name();
        const TerminationSignalsHeld held;
        if (!link_unnamed(fd, folder, temporary)) {
            if (errno == EEXIST) continue;
            return failed_with(errno, error);
        }
        if (::renameat(folder.at(), folder.name(temporary).c_str(), folder.at(), folder.name(name).c_str()) == 0)
            return Unnamed::written;
        error = reason(errno);
        ::unlinkat(folder.at(), folder.name(temporary).c_str(), 0);
        return Unnamed::failed;
    }
    error = std::strerror(EEXIST);
    return Unnamed::failed;
}

Unnamed write_unnamed(const Folder& folder, const std::string& name, mode_t mode,
                      std::span<const std::uint8_t> bytes, ExistingFile existing, std::string& error)
{
    const Descriptor file(create_unnamed(folder));
    if (file.get() < 0) return failed_with(errno, error);
    if (!fill(file.get(), mode, bytes, error)) return Unnamed::failed;
    return place_unnamed(file.get(), folder, name, existing, error);
}

// A new file under a short name of its own, noted for a signal that ends the process
// before it is renamed or removed.
int create_named_temporary(const Folder& folder, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder.name(temporary_name());
        const TerminationSignalsHeld held;
        const int fd = ::openat(folder.at(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) note_temporary(folder.at(), temporary);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Moves the finished temporary file to `target`; with keep, never over an existing name.
WriteOutcome move_into_place(const Folder& folder, const std::string& temporary, const std::string& target,
                             ExistingFile existing, std::string& error)
{
    const int at = folder.at();
    if (existing == ExistingFile::replace) {
        if (::renameat(at, temporary.c_str(), at, target.c_str()) == 0) return WriteOutcome::written;
        error = reason(errno);
        return WriteOutcome::failed;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(at, temporary.c_str(), at, target.c_str(), RENAME_NOREPLACE) == 0) return WriteOutcome::written;
    if (errno == EEXIST) return WriteOutcome::name_taken;
    if (errno != EINVAL && errno != ENOSYS) {
        error = reason(errno);
        return WriteOutcome::failed;
    }
#endif
    // A hard link, like an exclusive rename, fails on a name that exists.
    if (::linkat(at, temporary.c_str(), at, target.c_str(), 0) == 0) {
        ::unlinkat(at, temporary.c_str(), 0);
        return WriteOutcome::written;
    }
    if (errno == EEXIST) return WriteOutcome::name_taken;
    error = reason(errno);
    return WriteOutcome::failed;
}

// Where there are no unnamed files: a temporary file with a short name beside the
// target, which a termination signal removes and only SIGKILL can leave behind.
WriteOutcome write_named(const Folder& folder, const std::string& name, mode_t mode,
                         std::span<const std::uint8_t> bytes, ExistingFile existing, std::string& error)
{
    std::string temporary;
    const int fd = create_named_temporary(folder, temporary);
    if (fd < 0) {
        error = reason(errno);
        return WriteOutcome::failed;
    }
    bool written = fill(fd, mode, bytes, error);
    if (::close(fd) != 0 && written) {
        error = reason(errno);
        written = false;
    }
    WriteOutcome outcome = WriteOutcome::failed;
    const TerminationSignalsHeld held;
    if (written) outcome = move_into_place(folder, temporary, folder.name(name), existing, error);
    if (outcome != WriteOutcome::written) ::unlinkat(folder.at(), temporary.c_str(), 0);
    forget_temporary();
    return outcome;
}

WriteOutcome write_through_temporary(const std::string& target, mode_t mode, std::span<const std::uint8_t> bytes,
                                     ExistingFile existing, std::string& error)
{
    const Folder folder(folder_of(target));
    if (folder.error() != 0) {
        error = reason(folder.error());
        return WriteOutcome::failed;
    }
    const std::string name = name_of(target);
    WriteOutcome outcome = WriteOutcome::failed;
    switch (write_unnamed(folder, name, mode, bytes, existing, error)) {
    case Unnamed::written: outcome = WriteOutcome::written; break;
    case Unnamed::name_taken: return WriteOutcome::name_taken;
    case Unnamed::failed: return WriteOutcome::failed;
    case Unnamed::unavailable: outcome = write_named(folder, name, mode, bytes, existing, error); break;
    }
    if (outcome != WriteOutcome::written) return outcome;
    sync_folder(folder.at(), folder.itself());
    return WriteOutcome::written;
}

// Through the descriptor itself: where its own writes go, after what is there.
WriteOutcome write_through_descriptor(int fd, std::span<const std::uint8_t> bytes, std::string& error)
{
    if (::fcntl(fd, F_GETFL) < 0) {
        error = "descriptor " + std::to_string(fd) + " is not open";
        return WriteOutcome::failed;
    }
    if (error = why_refused(fd); !error.empty()) return WriteOutcome::failed;
    const WriteAllResult result = write_all(fd, bytes, WhenFull::wait);
    if (result.written == bytes.size()) return WriteOutcome::written;
    error = result.error == 0 ? "nothing was written" : reason(result.error);
    return WriteOutcome::failed;
}

}  // namespace

void guard_from_outputs(dev_t device, ino_t inode, const std::string& name)
{
    guarded_files().push_back({device, inode, name});
}

std::string why_output_is_refused(const std::string& path)
{
    if (const int fd = descriptor_named_by(path); fd >= 0) return why_refused(fd);
    // A path-only descriptor: opening a device or a FIFO to look at it does nothing to it.
    const Descriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return file.get() < 0 ? std::string() : why_refused(file.get());
}

WriteOutcome write_file_safely(const std::string& path, std::span<const std::uint8_t> bytes, ExistingFile existing,
                               std::string& error)
{
    if (path.empty()) {
        error = "the name is empty";
        return WriteOutcome::failed;
    }
    if (const int fd = descriptor_named_by(path); fd >= 0) {
        if (existing == ExistingFile::keep) return WriteOutcome::name_taken;
        return write_through_descriptor(fd, bytes, error);
    }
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
    if (error = why_output_is_refused(path); !error.empty()) return WriteOutcome::failed;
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

void sync_folder_of(const std::string& path) { sync_folder(AT_FDCWD, folder_of(path)); }

void remove_unfinished_temporary_file()
{
    if (unfinished_temporary[0] != '\0') ::unlinkat(unfinished_folder, unfinished_temporary, 0);
}

int open_for_appending(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "the name is empty";
        return -1;
    }
    // A regular file behind a descriptor is added to where that descriptor writes. Any
    // other (a pipe, a terminal) is opened afresh as below: a description of its own,
    // non-blocking, which a reader that is behind cannot hold up.
    if (const int named = descriptor_named_by(path); named >= 0) {
        struct stat info {};
        if (::fstat(named, &info) != 0) {
            error = "descriptor " + std::to_string(named) + " is not open";
            return -1;
        }
        if (S_ISREG(info.st_mode)) {
            if (error = why_refused(named); !error.empty()) return -1;
            const int fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) error = reason(errno);
            return fd;
        }
    }
    constexpr int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = reason(errno);
        return -1;
    }
    if (error = why_refused(fd); !error.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace korvestan
