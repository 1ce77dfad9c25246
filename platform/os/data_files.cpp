#include "os/data_files.h"

#include <unistd.h>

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

std::string installed_data_folder()
{
    const std::string folder = executable_folder();
    return folder.empty() ? folder : path_in_folder(folder, KORVESTAN_DATA_FROM_BIN);
}

FileBytes read_data_file(const std::string& folder, const char* name, std::size_t limit)
{
    FileBytes file = read_file_bytes(path_in_folder(folder, name), limit);
    if (file.status != FileRead::not_found) return file;
    const std::string installed = installed_data_folder();
    if (installed.empty()) return file;
    FileBytes installed_file = read_file_bytes(path_in_folder(installed, name), limit);
    // Not found in either: the caller reports it as missing, as before.
    return installed_file.status == FileRead::not_found ? file : installed_file;
}

}  // namespace korvestan
