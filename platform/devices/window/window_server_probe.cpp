#include "devices/window/window_server_probe.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "os/descriptor.h"
#include "os/wait_readable.h"

namespace korvestan {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = ServerProbe::Outcome;

constexpr const char* no_answer = "no answer came in time";

ServerProbe failed(std::string reason) { return {Outcome::failed, std::move(reason)}; }

// Waits with `wait` (wait_readable or wait_writable) until `fd` is ready, the deadline
// or a termination signal.
Outcome wait_for(int fd, WaitResult (*wait)(int, int), Clock::time_point deadline, std::string& reason)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            reason = no_answer;
            return Outcome::failed;
        }
        const int bound = static_cast<int>(left);
        switch (wait(fd, bound)) {
        case WaitResult::ready: return Outcome::answered;
        case WaitResult::terminated: return Outcome::terminated;
        case WaitResult::timed_out: continue;  // the deadline above says so
        }
    }
}

// Waits for the first byte of any reply.
Outcome await_reply(int fd, Clock::time_point deadline, std::string& reason)
{
    return wait_for(fd, wait_readable, deadline, reason);
}

// Connects without blocking past the deadline, sends `request` and reads the reply
// with `read_reply` (by default, until its first byte); a server that closes the
// connection has answered too (with a refusal that the real client will report).
ServerProbe exchange(const sockaddr* address, socklen_t length, const void* request, std::size_t request_size,
                     Clock::time_point deadline, Outcome (*read_reply)(int, Clock::time_point, std::string&) = await_reply)
{
    const Descriptor socket(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return failed(std::strerror(errno));
    std::string reason;
    if (::connect(socket.get(), address, length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return failed(std::strerror(errno));
        const Outcome connected = wait_for(socket.get(), wait_writable, deadline, reason);
        if (connected != Outcome::answered) return {connected, reason};
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) return failed(std::strerror(error));
    }
    if (::send(socket.get(), request, request_size, MSG_NOSIGNAL) != static_cast<ssize_t>(request_size))
        return failed(std::strerror(errno));
    const Outcome replied = read_reply(socket.get(), deadline, reason);
    if (replied != Outcome::answered) return {replied, reason};
    return {Outcome::answered, {}};
}

// A unix socket address; `abstract` puts the path in Linux's abstract namespace.
ServerProbe exchange_unix(const std::string& path, bool abstract, const void* request, std::size_t size,
                          Clock::time_point deadline,
                          Outcome (*read_reply)(int, Clock::time_point, std::string&) = await_reply)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return failed("the socket path is too long");
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return exchange(reinterpret_cast<const sockaddr*>(&address), length, request, size, deadline, read_reply);
}

// The X connection setup: byte order, protocol 11.0, no authorisation. Any server
// replies to it, with success or with the reason it refuses.
constexpr std::uint8_t x_setup_request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The Wayland requests sent: wl_display.get_registry for the registry, object 2, then
// wl_display.sync for a callback, object 3; each 12 bytes (object, size and opcode, new id).
constexpr std::uint32_t registry_object = 2, callback_object = 3;
constexpr std::uint32_t wayland_requests[6] = {1, 12u << 16 | 1, registry_object, 1, 12u << 16 | 0, callback_object};

// The events up to the callback's done: the registry lists the compositor's globals
// first. SDL 2.26 crashes where there is no wl_seat (weston's headless backend offers
// none), so a compositor without one is refused here.
Outcome read_wayland_globals(int fd, Clock::time_point deadline, std::string& reason)
{
    constexpr std::size_t most = 1 << 20;  // far more than any compositor lists
    std::vector<std::uint8_t> received;
    bool seat = false;
    for (;;) {
        std::size_t at = 0;
        while (received.size() - at >= 8) {
            std::uint32_t header[2];
            std::memcpy(header, received.data() + at, sizeof header);
            const std::size_t size = header[1] >> 16, opcode = header[1] & 0xFFFF;
            if (size < 8 || size % 4 != 0) {
                reason = "not a Wayland compositor";
                return Outcome::failed;
            }
            if (received.size() - at < size) break;
            if (header[0] == callback_object && opcode == 0) {
                if (seat) return Outcome::answered;
                reason = no_keyboard_reason;
                return Outcome::failed;
            }
            // wl_registry.global: name, interface (length with its zero, then the bytes), version.
            if (header[0] == registry_object && opcode == 0 && size >= 16) {
                std::uint32_t length = 0;
                std::memcpy(&length, received.data() + at + 12, sizeof length);
                if (length >= 1 && length <= size - 16)
                    seat = seat || std::string_view(reinterpret_cast<const char*>(received.data() + at + 16),
                                                    length - 1) == "wl_seat";
            }
            at += size;
        }
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(at));
        const Outcome ready = wait_for(fd, wait_readable, deadline, reason);
        if (ready != Outcome::answered) return ready;
        std::uint8_t chunk[4096];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count == 0) return Outcome::answered;  // refused: SDL will say why
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            reason = std::strerror(errno);
            return Outcome::failed;
        }
        if (received.size() + static_cast<std::size_t>(count) > most) {
            reason = "not a Wayland compositor";
            return Outcome::failed;
        }
        received.insert(received.end(), chunk, chunk + count);
    }
}

}  // namespace

const char* const no_keyboard_reason = "the compositor offers no keyboard";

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
    ServerProbe probe = exchange_unix(path, false, wayland_requests, sizeof wayland_requests, Clock::now() + limit,
                                      read_wayland_globals);
    if (probe.outcome == Outcome::failed && probe.reason != no_keyboard_reason) probe.reason = path + ": " + probe.reason;
    return probe;
}

}  // namespace korvestan
