/*
 * Gives a session without a drawing file one of its own and takes it away again if nothing was
 * drawn. The folder path goes into make_unnamed_drawing, which creates the missing folders, takes
 * the first free name and writes the header line. The descriptor and path it returns are what
 * remove_if_still_empty needs later: it unlinks by path, but only after comparing that path and
 * the contents with the open descriptor.
 */
#include "os/unnamed_drawing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/drawing_format.h"
#include "os/first_free_file.h"
#include "os/output_file.h"
#include "os/user_folders.h"
#include "os/write_all.h"

namespace korvestan {

namespace {

// Each missing folder of `path` in turn; the data folder itself as the base
// directories ask, private to the user.
bool make_folders(const std::string& path, int& error)
{
    // The search starts at 1 so that the leading slash yields no empty part: "/a/b" makes "/a",
    // then, with slash at npos, the whole "/a/b".
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // mkdir reports EEXIST for a plain file too, so only this check proves that the last name is a
    // folder.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    return true;
}

std::string name_for(std::time_t began, int number)
{
    std::tm local{};
    ::localtime_r(&began, &local);
    // The stamp takes 17 characters for a four-digit year, so 32 bytes leave room. Number 1 adds
    // no suffix; number 2 adds "-2".
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return std::string(stamp) + (number > 1 ? "-" + std::to_string(number) : "") + ".korvestan";
}

}  // namespace

std::string unnamed_drawings_folder()
{
    std::string base = base_directory("XDG_DATA_HOME", ".local/share");
    if (base.empty()) return "";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/korvestan/drawings";
}

UnnamedDrawing make_unnamed_drawing(const std::string& folder, std::time_t began)
{
    UnnamedDrawing made;
    auto fail = [&](const std::string& why) {
        made.error = why;
        return made;
    };
    if (folder.empty()) return fail("there is no home folder");
    int error = 0;
    if (!make_folders(folder, error)) return fail(std::strerror(error));
    const FirstFreeFile file = make_first_free_file(
        [&](int number) { return folder + "/" + name_for(began, number); },
        [](int fd, int& error) {
            const WriteAllResult written = write_all(
                fd, std::span(reinterpret_cast<const std::uint8_t*>(drawing_header.data()), drawing_header.size()),
                WhenFull::wait);
            // A short write may carry no error code; EIO then stands in, so that the failure still
            // has a reason to report.
            if (written.written != drawing_header.size()) {
                error = written.error ? written.error : EIO;
                return false;
            }
            ::fdatasync(fd);
            return true;
        });
    if (file.all_taken) return fail("every name for this second is taken");
    if (file.fd < 0) return fail(file.error);
    made.fd = file.fd;
    made.path = file.path;
    return made;
}

void remove_if_still_empty(int fd, const std::string& path)
{
    struct stat opened {}, named {};
    // lstat does not follow a symbolic link, so a link now at the path shows its own inode, fails
    // the comparison below and stays.
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return;
    // Its line, and at most the Esc's of sessions that drew nothing (every key taken back).
    const std::size_t size = static_cast<std::size_t>(opened.st_size);
    // The upper bound also limits how much is read into memory below.
    if (size < drawing_header.size() || size > drawing_header.size() + 64) return;
    std::string bytes(size, '\0');
    if (::pread(fd, bytes.data(), size, 0) != static_cast<ssize_t>(size)) return;
    if (bytes.compare(0, drawing_header.size(), drawing_header) != 0) return;
    // With the header alone the search starts at the end and finds nothing, which counts as empty
    // too.
    if (bytes.find_first_not_of('\x1b', drawing_header.size()) != std::string::npos) return;
    ::unlink(path.c_str());
    sync_folder_of(path);
}

}  // namespace korvestan
