#include "file_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvestan {

namespace {

// Closes the descriptor on every path out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

FileBytes read_file_bytes(const std::string& path, std::size_t limit)
{
    FileBytes result;
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        result.status = (errno == ENOENT || errno == ENOTDIR) ? FileRead::not_found : FileRead::read_error;
        return result;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        result.status = FileRead::read_error;
        return result;
    }
    // Read one byte past the limit, so that an oversized file is seen as such
    // even where its size is not known in advance.
    result.bytes.resize(limit + 1);
    std::size_t filled = 0;
    while (filled < result.bytes.size()) {
        const ssize_t n = ::read(file.fd, result.bytes.data() + filled, result.bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = FileRead::read_error;
            result.bytes.clear();
            return result;
        }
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
