/*
 * Tells whether an open drawing was cut short or lost its last name, and writes a drawing again as
 * a new file. The copy goes through make_first_free_file, which picks the name and calls fill on
 * the descriptor it made; a failure comes back as text in KeptAnew.
 */
#include "os/drawing_rescue.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "os/first_free_file.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

constexpr std::string_view ending = ".korvestan";

// The name the drawing takes beside its old one: NAME-2.korvestan, NAME-3.korvestan...
std::string beside(const std::string& path, int number)
{
    // For a.korvestan and 2 this gives a-2.korvestan; a path without the ending gains it, so plain
    // a gives the same.
    std::string_view stem = path;
    if (stem.ends_with(ending)) stem.remove_suffix(ending.size());
    return std::string(stem) + "-" + std::to_string(number) + std::string(ending);
}

// Copies the first `length` bytes of `source` to `target`, then `then`.
bool fill(int target, int source, std::uint64_t length, std::span<const std::uint8_t> then, int& error)
{
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    // A negative source skips the copy and leaves only `then` to write. Reading by offset leaves
    // the source's own file position alone.
    for (std::uint64_t done = 0; source >= 0 && done < length;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
        const ssize_t n = ::pread(source, block.data(), wanted, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A source that ends before `length` sets no errno, so EIO is given: a partial copy counts
        // as a failure.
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
    // The bytes are flushed here, before make_first_free_file syncs the folder that holds the
    // name.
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
    // Tested before the link count, so a drawing both shortened and deleted is cut_short: its
    // first `length` bytes are no longer all there to copy.
    if (static_cast<std::uint64_t>(info.st_size) < length) return Underfoot::cut_short;
    if (info.st_nlink == 0) return Underfoot::gone;
    return Underfoot::as_left;
}

KeptAnew keep_drawing_anew(const std::string& path, int source, std::uint64_t copied, std::span<const std::uint8_t> then)
{
    const FirstFreeFile file = make_first_free_file(
        [&](int number) { return number == 1 ? path : beside(path, number); },
        [&](int fd, int& error) { return fill(fd, source, copied, then, error); });
    KeptAnew kept;
    kept.fd = file.fd;
    kept.path = file.path;
    kept.error = file.all_taken ? "every name beside it is taken" : file.error;
    return kept;
}

}  // namespace korvestan
