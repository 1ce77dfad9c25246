#include "os/data_files.h"

#include <unistd.h>

#include <utility>

// Where the build installs the data files, relative to where it installs the program.
#ifndef KORVESTAN_DATA_FROM_BIN
#define KORVESTAN_DATA_FROM_BIN "../share/korvestan"
#endif

namespace korvestan {

namespace {

std::string executable_folder()
{
    // Grows until the whole link fits: readlink truncates silently.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n <= 0) return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        if (target.size() >= 64 * 1024) return {};
        target.resize(target.size() * 2);
    }
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

std::vector<std::string> data_folders(const std::string& first)
{
    std::vector<std::string> folders{first};
    const std::string program = executable_folder();
    if (program.empty()) return folders;
    folders.push_back(program);
    folders.push_back(path_in_folder(program, KORVESTAN_DATA_FROM_BIN));
    return folders;
}

FileBytes read_data_file(const std::string& folder, const char* name, std::size_t limit)
{
    const std::vector<std::string> folders = data_folders(folder);
    FileBytes file = read_file_bytes(path_in_folder(folders.front(), name), limit);
    for (std::size_t i = 1; i < folders.size() && file.status == FileRead::not_found; ++i) {
        FileBytes later = read_file_bytes(path_in_folder(folders[i], name), limit);
        // Not found anywhere: the caller reports it as missing, about the first folder.
        if (later.status != FileRead::not_found) file = std::move(later);
    }
    return file;
}

}  // namespace korvestan
