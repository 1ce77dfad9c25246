#include "os/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/escaped_text.h"
#include "os/descriptor.h"

namespace korvestan {

namespace {

// Standard output carries only the library's own texts; the why goes here, with the
// path as text that the terminal shows rather than acts on.
FileBytes unreadable(const std::string& path, const char* reason)
{
    std::fprintf(stderr, "korvestan: %s: %s\n", escaped_text(path).c_str(), reason);
    return {FileRead::read_error, {}};
}

}  // namespace

FileBytes read_file_bytes(const std::string& path, std::size_t limit)
{
    FileBytes result;
    // Non-blocking, so that a FIFO or a device in the file's place cannot hold the
    // open up; it is then turned away below as not a regular file.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {FileRead::not_found, {}};
        return unreadable(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return unreadable(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return unreadable(path, "is not a regular file");
    // Read up to one byte past the limit, so that an oversized file is seen as such
    // even where its size is not known in advance or changes while it is read. The
    // room starts at the size the file says it has, one byte more to see its end, and
    // grows if the file does: a small file costs no limit's worth of zeroed memory.
    const std::size_t most = limit + 1;
    const auto said = static_cast<std::uintmax_t>(info.st_size);
    result.bytes.resize(said < most ? static_cast<std::size_t>(said) + 1 : most);
    std::size_t filled = 0;
    for (;;) {
        if (filled == result.bytes.size()) {
            if (filled == most) break;
            result.bytes.resize(std::min(most, filled * 2));
        }
        const ssize_t n = ::read(file.get(), result.bytes.data() + filled, result.bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unreadable(path, std::strerror(errno));
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > limit) {
        result.status = FileRead::too_large;
        result.bytes.clear();
        return result;
    }
    result.bytes.resize(filled);
    return result;
}

std::string path_in_folder(const std::string& folder, const char* name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace korvestan
