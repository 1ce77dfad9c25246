#include "os/descriptor_path.h"

#include <charconv>
#include <climits>
#include <deque>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace korvestan {

namespace {

// The parts of a path between its slashes, empty ones (a trailing slash) included.
void put_parts_in_front(std::string_view path, std::deque<std::string>& parts)
{
    std::deque<std::string> these;
    std::size_t start = path.starts_with('/') ? 1 : 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        these.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    parts.insert(parts.begin(), these.begin(), these.end());
}

// A number and nothing else.
bool read_number(std::string_view text, int& number)
{
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// Whether `path` (with no link in it) is an entry of this process's descriptor table,
// /proc/PID/fd/N or /proc/PID/task/TID/fd/N, and which descriptor it is. These entries
// are the kernel's own links and are never followed here.
bool own_descriptor_entry(std::string_view path, int& fd)
{
    const std::string process = "/proc/" + std::to_string(::getpid()) + "/";
    if (!path.starts_with(process)) return false;
    path.remove_prefix(process.size());
    if (path.starts_with("task/")) {
        path.remove_prefix(5);
        const std::size_t slash = path.find('/');
        int thread = 0;
        if (slash == std::string_view::npos || !read_number(path.substr(0, slash), thread)) return false;
        path.remove_prefix(slash + 1);
    }
    if (!path.starts_with("fd/")) return false;
    return read_number(path.substr(3), fd);
}

}  // namespace

int descriptor_named_by(const std::string& path)
{
    if (path.empty()) return -1;
    // The path resolved so far: absolute, with no link in it; "" is the root.
    std::string resolved;
    if (path.front() != '/') {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here)) return -1;
        resolved = here;
        if (resolved == "/") resolved.clear();
    }
    std::deque<std::string> parts;
    put_parts_in_front(path, parts);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
            continue;
        }
        const std::string next = resolved + "/" + part;
        // Only a descriptor's entry as the very last part is a descriptor.
        if (int fd = -1; own_descriptor_entry(next, fd)) return parts.empty() ? fd : -1;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) return -1;
        if (!S_ISLNK(info.st_mode)) {
            resolved = next;
            continue;
        }
        // As the kernel does: so many links in a row is a loop.
        if (++links > 40) return -1;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return -1;
        const std::string_view leads_to(target, static_cast<std::size_t>(length));
        if (leads_to.starts_with('/')) resolved.clear();
        put_parts_in_front(leads_to, parts);
    }
    return -1;
}

}  // namespace korvestan
