#include "devices/window/window_server_probe.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/termination.h"

namespace korvestan {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = ServerProbe::Outcome;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr const char* no_answer = "no answer came in time";

ServerProbe failed(std::string reason) { return {Outcome::failed, std::move(reason)}; }

// Waits until `events` on `fd`, the deadline or a termination signal.
Outcome wait_for(int fd, short events, Clock::time_point deadline, std::string& reason)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            reason = no_answer;
            return Outcome::failed;
        }
        pollfd watched[2] = {{fd, events, 0}, {termination_fd(), POLLIN, 0}};
        const int n = ::poll(watched, termination_fd() >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return Outcome::failed;
        }
        if (watched[1].revents & POLLIN) return Outcome::terminated;
        if (watched[0].revents) return Outcome::answered;
    }
}

// Connects without blocking past the deadline, sends `request` and waits for the first
// byte of any reply; a server that closes the connection has answered too (with a
// refusal that the real client will report).
ServerProbe exchange(const sockaddr* address, socklen_t length, const void* request, std::size_t request_size,
                     Clock::time_point deadline)
{
    Socket socket(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return failed(std::strerror(errno));
    std::string reason;
    if (::connect(socket.get(), address, length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return failed(std::strerror(errno));
        const Outcome connected = wait_for(socket.get(), POLLOUT, deadline, reason);
        if (connected != Outcome::answered) return {connected, reason};
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) return failed(std::strerror(error));
    }
    if (::send(socket.get(), request, request_size, MSG_NOSIGNAL) != static_cast<ssize_t>(request_size))
        return failed(std::strerror(errno));
    const Outcome replied = wait_for(socket.get(), POLLIN, deadline, reason);
    if (replied != Outcome::answered) return {replied, reason};
    return {Outcome::answered, {}};
}

// A unix socket address; `abstract` puts the path in Linux's abstract namespace.
ServerProbe exchange_unix(const std::string& path, bool abstract, const void* request, std::size_t size,
                          Clock::time_point deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return failed("the socket path is too long");
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return exchange(reinterpret_cast<const sockaddr*>(&address), length, request, size, deadline);
}

// The X connection setup: byte order, protocol 11.0, no authorisation. Any server
// replies to it, with success or with the reason it refuses.
constexpr std::uint8_t x_setup_request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

ServerProbe probe_x_server(const std::string& display, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    std::string rest = display;
    if (const auto slash = rest.find('/'); slash != std::string::npos && slash < rest.rfind(':') && rest[0] != '/')
        rest = rest.substr(slash + 1);
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) return failed("not a display name");
    std::string host = rest.substr(0, colon);
    const std::string number = rest.substr(colon + 1, rest.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5)
        return failed("not a display name");
    if (!host.empty() && host.front() == '/')  // a socket path, as some systems set it
        return exchange_unix(host, false, x_setup_request, sizeof x_setup_request, deadline);
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        ServerProbe probe = exchange_unix(path, true, x_setup_request, sizeof x_setup_request, deadline);
        if (probe.outcome == Outcome::failed && probe.reason != no_answer)
            probe = exchange_unix(path, false, x_setup_request, sizeof x_setup_request, deadline);
        if (probe.outcome == Outcome::failed) probe.reason = path + ": " + probe.reason;
        return probe;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoi(number));
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
        return failed(host + ": " + ::gai_strerror(error));
    ServerProbe probe = failed(host + ": no address");
    for (const addrinfo* a = found; a; a = a->ai_next) {
        probe = exchange(a->ai_addr, a->ai_addrlen, x_setup_request, sizeof x_setup_request, deadline);
        if (probe.outcome != Outcome::failed) break;
        probe.reason = host + " port " + port + ": " + probe.reason;
    }
    ::freeaddrinfo(found);
    return probe;
}

ServerProbe probe_wayland_server(const std::string& wayland_display, const char* runtime_dir,
                                 std::chrono::milliseconds limit)
{
    std::string path = wayland_display;
    if (path.empty() || path.front() != '/') {
        if (!runtime_dir || !*runtime_dir) return failed("XDG_RUNTIME_DIR is not set");
        path = std::string(runtime_dir) + "/" + path;
    }
    // wl_display.sync (object 1, request 0, 12 bytes) for a new callback, object 2:
    // the compositor answers with the callback's done event.
    const std::uint32_t sync_request[3] = {1, 12u << 16, 2};
    ServerProbe probe = exchange_unix(path, false, sync_request, sizeof sync_request, Clock::now() + limit);
    if (probe.outcome == Outcome::failed) probe.reason = path + ": " + probe.reason;
    return probe;
}

}  // namespace korvestan
