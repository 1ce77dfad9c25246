#include "silent_server.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvestan::testing {

SilentServer::SilentServer(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    if (!abstract) path_ = path;
}

SilentServer::~SilentServer()
{
    if (fd_ < 0) return;
    ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool SilentServer::called_within(std::chrono::milliseconds timeout) const
{
    // A connection the kernel completed and no one accepted makes the socket readable;
    // it stays queued, so the client still waits.
    pollfd listener{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&listener, 1, static_cast<int>(timeout.count())) == 1;
}

std::string start_silent_x_server(std::unique_ptr<SilentServer>& server)
{
    for (int number = 5000; number < 5100; ++number) {
        // A display number that a real server has (in either namespace) is not free.
        if (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) continue;
        server = std::make_unique<SilentServer>("/tmp/.X11-unix/X" + std::to_string(number), true);
        if (server->listening()) return ":" + std::to_string(number);
    }
    server.reset();
    return {};
}

}  // namespace korvestan::testing
