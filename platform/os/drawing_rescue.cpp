#include "os/drawing_rescue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "os/descriptor.h"
#include "os/output_file.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

constexpr std::string_view ending = ".korvestan";

// The name the drawing takes beside its old one: NAME-2.korvestan, NAME-3.korvestan...
std::string beside(const std::string& path, int number)
{
    std::string_view stem = path;
    if (stem.ends_with(ending)) stem.remove_suffix(ending.size());
    return std::string(stem) + "-" + std::to_string(number) + std::string(ending);
}

// Copies the first `length` bytes of `source` to `target`, then `then`.
bool fill(int target, int source, std::uint64_t length, std::span<const std::uint8_t> then, int& error)
{
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    for (std::uint64_t done = 0; source >= 0 && done < length;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
        const ssize_t n = ::pread(source, block.data(), wanted, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        const auto got = static_cast<std::size_t>(n);
        const WriteAllResult written = write_all(target, std::span<const std::uint8_t>(block.data(), got), WhenFull::wait);
        if (written.written != got) {
            error = written.error ? written.error : EIO;
            return false;
        }
        done += got;
    }
    const WriteAllResult written = write_all(target, then, WhenFull::wait);
    if (written.written != then.size()) {
        error = written.error ? written.error : EIO;
        return false;
    }
    if (::fdatasync(target) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

Underfoot what_became_of(int fd, std::uint64_t length)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Underfoot::as_left;
    if (static_cast<std::uint64_t>(info.st_size) < length) return Underfoot::cut_short;
    if (info.st_nlink == 0) return Underfoot::gone;
    return Underfoot::as_left;
}

KeptAnew keep_drawing_anew(const std::string& path, int source, std::uint64_t copied, std::span<const std::uint8_t> then)
{
    KeptAnew kept;
    for (int number = 1; number <= 999; ++number) {
        kept.path = number == 1 ? path : beside(path, number);
        // Made exclusively, so that whatever is at a name, even a link to nothing, stays.
        Descriptor file(::open(kept.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.get() < 0 && errno == EEXIST) continue;
        if (file.get() < 0) {
            kept.error = std::strerror(errno);
            return kept;
        }
        (void)::flock(file.get(), LOCK_EX | LOCK_NB);
        int error = 0;
        if (!fill(file.get(), source, copied, then, error)) {
            // Half a copy is no drawing of the user's: the keys stay where they were.
            ::unlink(kept.path.c_str());
            kept.error = std::strerror(error);
            return kept;
        }
        sync_folder_of(kept.path);
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) | O_APPEND);
        kept.fd = file.release();
        return kept;
    }
    kept.error = "every name beside it is taken";
    return kept;
}

}  // namespace korvestan
