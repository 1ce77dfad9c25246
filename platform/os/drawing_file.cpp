#include "os/drawing_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include "core/drawing_format.h"
#include "core/escaped_text.h"
#include "os/descriptor.h"
#include "os/output_file.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

// `ok` stays at its default of false, which is what marks the result as a refusal. The path is
// escaped because the message may reach a terminal.
DrawingOpen refused(const std::string& path, const std::string& why)
{
    DrawingOpen result;
    result.error = "korvestan: " + escaped_text(path) + ": " + why;
    return result;
}

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string not_regular(mode_t mode)
{
    return std::string("is ") + kind_of(mode) + ", not a drawing";
}

// Reads the whole regular file behind `fd` from its start, to its end, whatever size
// it says it has: a file of the kernel's may say 0 and hold text. A file longer than
// `limit` is too_long, and is read no further.
enum class Read { ok, failed, too_long };
Read read_all(int fd, std::size_t size_said, std::size_t limit, std::vector<std::uint8_t>& bytes, int& error)
{
    bytes.resize(std::min(size_said, limit) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) return Read::too_long;
            bytes.resize(std::min(limit + 1, done * 2));
        }
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return Read::failed;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > limit) return Read::too_long;
    bytes.resize(done);
    return Read::ok;
}

// Files of the kernel's (settings, a process's state) are regular files too, and some
// read as nothing: none is a drawing, and none must become one.
bool on_a_kernel_file_system([[maybe_unused]] int fd)
{
#if !defined(__linux__)
    return false;  // the browser's files are all the page's own
#else
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BINFMTFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case NSFS_MAGIC: return true;
    default: return false;
    }
#endif
}

// Checks what `fd` holds: only its first line is read here, however long the file;
// the codes are read from it as they are given (library/picture_keys.h for a drawing
// drawn on, library/drawing_codes.h for a time-lapse or a thumbnail). An empty file is
// a new drawing.
DrawingOpen check_contents(const std::string& path, int fd, DrawingFile& file, bool& empty)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refused(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refused(path, not_regular(info.st_mode));
    file.device = info.st_dev;
    file.inode = info.st_ino;
    if (on_a_kernel_file_system(fd)) return refused(path, "is a file of the system's, not a drawing");
    const auto size_said = static_cast<std::uint64_t>(info.st_size);
    const std::size_t limit = drawing_header_limit;
    std::vector<std::uint8_t> bytes;
    int error = 0;
    switch (read_all(fd, static_cast<std::size_t>(std::min<std::uint64_t>(size_said, limit)), limit, bytes, error)) {
    case Read::ok: break;
    case Read::failed: return refused(path, std::strerror(error));
    case Read::too_long:
        bytes.resize(limit);  // the first line is all that is wanted
        break;
    }
    empty = bytes.empty();
    file.length = std::max<std::uint64_t>(size_said, bytes.size());
    if (empty) return {true, {}, {}};
    const DrawingBytes drawing = read_drawing_bytes(bytes);
    switch (drawing.check) {
    case DrawingCheck::not_a_drawing:
        return refused(path, "is not a KORVESTAN drawing (its first line is not \"" +
                                 std::string(drawing_magic) + std::to_string(drawing_format_version) + "\")");
    case DrawingCheck::newer_version:
        return refused(path, "is a drawing of a newer format (version " + std::to_string(drawing.version) +
                                 ") than this KORVESTAN reads (version " + std::to_string(drawing_format_version) +
                                 "); a newer KORVESTAN opens it");
    case DrawingCheck::ok: break;
    }
    file.codes_start = bytes.size() - drawing.codes.size();
    return {true, {}, {}};
}

// What is at `path` before it is opened, so that a FIFO or device is never opened at all.
DrawingOpen check_kind(const std::string& path, bool& missing)
{
    struct stat info {};
    missing = false;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return refused(path, std::strerror(errno));
        // A link to nothing: making the file it names would make a file wherever the
        // link points, which is not where the user asked.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
            const std::string points_to = length > 0 ? " (" + escaped_text({target, static_cast<std::size_t>(length)}) + ")" : "";
            return refused(path, "is a symbolic link to a file that does not exist" + points_to +
                                     "; make the drawing there, or give its name instead of the link's");
        }
        missing = true;
        return {true, {}, {}};
    }
    if (!S_ISREG(info.st_mode)) return refused(path, not_regular(info.st_mode));
    return {true, {}, {}};
}

// O_NONBLOCK keeps open from hanging on a FIFO put at the path after check_kind, and O_NOCTTY
// keeps a terminal there from becoming the controlling one.
constexpr int open_flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

constexpr std::string_view drawing_file_ending = ".korvestan";

bool named_as_drawing(std::string_view path)
{
    return path.size() > drawing_file_ending.size() && path.ends_with(drawing_file_ending) &&
           path[path.size() - drawing_file_ending.size() - 1] != '/';
}

}  // namespace

DrawingOpen open_drawing_to_draw(const std::string& path)
{
    if (path.empty()) return refused(path, "no file name");
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool missing = false;
        if (DrawingOpen kind = check_kind(path, missing); !kind.ok) return kind;
        DrawingFile file;
        int fd = -1;
        if (missing) {
            // A typing slip ("korvestan help") makes no drawing: a new one is asked for by its ending.
            if (!named_as_drawing(path))
                return refused(path, std::string("no such drawing; to make a new one, give a name that ends in ") +
                                         std::string(drawing_file_ending) + ", such as " + escaped_text(path) +
                                         std::string(drawing_file_ending));
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | open_flags, 0666);
            if (fd < 0 && errno == EEXIST) continue;  // made by another program meanwhile
            if (fd < 0) return refused(path, std::string("cannot make it: ") + std::strerror(errno));
            file.made = true;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_APPEND | open_flags);
            if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | open_flags);
            if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile
            if (fd < 0) return refused(path, std::strerror(errno));
        }
        Descriptor owned(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return refused(path, "is open in another KORVESTAN; close it there, or open a copy");
            return refused(path, std::string("cannot be locked: ") + std::strerror(errno));
        }
        const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
        file.writable = access == O_RDWR;
        bool empty = false;
        if (DrawingOpen checked = check_contents(path, fd, file, empty); !checked.ok) return checked;
        if (empty && file.writable) {
            // A new drawing, or an empty file that the user made for one.
            const WriteAllResult written = write_all(
                fd, std::span(reinterpret_cast<const std::uint8_t*>(drawing_header.data()), drawing_header.size()),
                WhenFull::wait);
            if (written.written != drawing_header.size()) {
                // A file made a moment ago and left without its first line would be no drawing.
                if (file.made) ::unlink(path.c_str());
                return refused(path, std::string("cannot write it: ") + std::strerror(written.error ? written.error : EIO));
            }
            // The first line, and the new name in its folder, on the disk before any key:
            // a power cut then leaves the drawing, not a name missing or without its line.
            if (file.made) {
                ::fdatasync(fd);
                sync_folder_of(path);
            }
            file.codes_start = file.length = drawing_header.size();
        }
        // Adding goes to the end; the reads above were at their own offsets.
        if (file.writable) ::fcntl(fd, F_SETFL, (::fcntl(fd, F_GETFL) | O_APPEND) & ~O_NONBLOCK);
        file.fd = owned.release();
        return {true, file, {}};
    }
    return refused(path, "changed while it was being opened; try again");
}

DrawingOpen read_drawing_file(const std::string& path)
{
    bool missing = false;
    if (DrawingOpen kind = check_kind(path, missing); !kind.ok) return kind;
    if (missing) return refused(path, std::strerror(ENOENT));
    Descriptor fd(::open(path.c_str(), O_RDONLY | open_flags));
    if (fd.get() < 0) return refused(path, std::strerror(errno));
    DrawingFile file;
    bool empty = false;
    if (DrawingOpen checked = check_contents(path, fd.get(), file, empty); !checked.ok) return checked;
    if (empty) return refused(path, "is empty, not a drawing");
    file.fd = fd.release();
    return {true, file, {}};
}

}  // namespace korvestan
